// The slot renderer thread: keeps, beside each slot's loaded sound, a rendering that follows
// the slot's stretch, pitch and resynthesis settings, and drops a render as soon as its
// inputs change.
#include "core/ZembritProcessor.h"
#include "sound/FmSampleBuffer.h"
#include "sound/RecipeRenderer.h"
#include "sound/Resynthesis.h"

namespace
{
/** The stretch that makes a sound 15 s long, within 1..10; 10 for a sound with no length. */
double longestStretchFor (const ZembritProcessor::SampleBuffer& source)
{
    if (source.numSamples <= 0 || source.sampleRate <= 0.0)
        return 10.0;
    const double m = 15.0 / ((double) source.numSamples / source.sampleRate);
    return m < 1.0 ? 1.0 : std::min (m, 10.0);
}

bool isRecipeSound (const ZembritProcessor::SampleBuffer* source)
{
    return source != nullptr && source->recipeText.isNotEmpty();
}
} // namespace

std::array<ZembritProcessor::RenderParamRow, ZembritProcessor::numSlots> ZembritProcessor::findRenderParams()
{
    static const char* const ids[numRenderParams] = { "stretch", "resynth", "bodyAir", "snap", "density", "formant", "pitch" };
    std::array<RenderParamRow, numSlots> rows {};
    for (int slot = 0; slot < numSlots; ++slot)
        for (int i = 0; i < numRenderParams; ++i)
            rows[(size_t) slot][(size_t) i] = parameters.getRawParameterValue (zembrit::slotParamId (ids[i], slot));
    return rows;
}

RenderSettings ZembritProcessor::readRenderSettings (int slot) const
{
    RenderSettings s;
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return s;

    const auto& row = renderParams[(size_t) slot];
    // A value that is not a number (a host can send one) reads as the default: it would never
    // compare equal to itself, and the slot would be rendered again on every pass.
    auto value = [&row] (RenderParam p, double fallback)
    {
        auto* v = row[(size_t) p];
        const double x = v != nullptr ? (double) v->load (std::memory_order_relaxed) : fallback;
        return std::isfinite (x) ? x : fallback;
    };

    s.stretch = value (renderStretch, 1.0);
    s.resynth = value (renderResynth, 0.0) > 0.5;
    s.bodyAir = value (renderBodyAir, 0.0);
    s.snap = value (renderSnap, 1.0);
    s.density = value (renderDensity, 1.0);
    s.formant = value (renderFormant, 0.0);
    s.pitch = s.resynth ? value (renderPitch, 0.0) : 0.0;
    return s;
}

RenderSettings ZembritProcessor::slotRenderSettings (int slot, const SampleBuffer* source) const
{
    auto s = readRenderSettings (slot);
    if (source != nullptr && source->numSamples > 0 && source->sampleRate > 0.0)
        s.stretch = std::min (s.stretch, longestStretchFor (*source));
    else
        s.stretch = std::min (s.stretch, 10.0);

    if (source == nullptr)
        return s;

    // A recipe sound is synthesized again at the slot's pitch, so the pitch is a render input.
    if (isRecipeSound (source) && ! s.resynth)
    {
        auto* pitch = renderParams[(size_t) slot][renderPitch];
        const double x = pitch != nullptr ? (double) pitch->load (std::memory_order_relaxed) : 0.0;
        s.pitch = std::isfinite (x) ? x : 0.0;
    }
    return s;
}

bool ZembritProcessor::shouldCancelRender (int slot, const RenderSettings& settings, const SampleBuffer* source) const
{
    if (slotRenderer.threadShouldExit())
        return true;
    if (slotRenderSettings (slot, source) != settings)
        return true;

    const juce::SpinLock::ScopedLockType sl (bufferLock);
    return sourceBuffers[(size_t) slot].get() != source;
}

void ZembritProcessor::runRendererPass()
{
    // What each slot was last settled for, by source serial (0 for none): serials are never
    // reused, so a new buffer that happens to get a freed one's address is still new.
    std::array<juce::uint64, numSlots> doneSources {};
    std::array<RenderSettings, numSlots> doneSettings {}, seenSettings {};
    std::array<juce::uint32, numSlots> seenAt {};
    std::vector<SampleBuffer::Ptr> keep;

    // Swaps the slot's rendered buffer under the lock; the displaced one waits in the keep
    // list, because the audio thread may still hold it.
    auto publish = [this, &keep] (int slot, SampleBuffer::Ptr rendered, juce::uint64 sourceSerial)
    {
        SampleBuffer::Ptr displaced;
        {
            const juce::SpinLock::ScopedLockType sl (bufferLock);
            displaced = std::exchange (renderedBuffers[(size_t) slot], std::move (rendered));
            renderedSources[(size_t) slot] = sourceSerial;
        }
        if (displaced != nullptr)
            keep.push_back (std::move (displaced));
    };

    while (! slotRenderer.threadShouldExit())
    {
        bool idle = true, heldBack = false;

        for (int slot = 0; slot < numSlots && ! slotRenderer.threadShouldExit(); ++slot)
        {
            const auto i = (size_t) slot;
            SampleBuffer::Ptr source;
            {
                const juce::SpinLock::ScopedLockType sl (bufferLock);
                source = sourceBuffers[i];
            }
            const auto settings = slotRenderSettings (slot, source.get());
            const juce::uint64 serial = source != nullptr ? source->serial : 0;

            if (serial == doneSources[i] && settings == doneSettings[i])
                continue;

            const bool recipeMode = isRecipeSound (source.get()) && ! settings.resynth;
            const bool needsRender = recipeMode ? (std::abs (settings.stretch - 1.0) > 0.0001 || std::abs (settings.pitch) > 0.0001)
                                                : (settings.resynth || std::abs (settings.stretch - 1.0) >= 0.0001);

            const juce::uint32 now = renderClock.load()();
            if (settings != seenSettings[i])
            {
                seenSettings[i] = settings;
                seenAt[i] = now;
            }

            // A recipe is synthesized again only once its settings have been still for 80 ms
            // and no knob drag holds it.
            if (recipeMode && (now - seenAt[i] < 80u || renderHold.load()))
            {
                idle = false;
                heldBack = true;
                continue;
            }

            auto settle = [&] (SampleBuffer::Ptr rendered)
            {
                publish (slot, std::move (rendered), serial);
                doneSources[i] = serial;
                doneSettings[i] = settings;
            };

            if (source == nullptr || source->numSamples <= 0 || ! needsRender)
            {
                settle (nullptr);
                continue;
            }

            rendererIdleEvent.reset();
            renderingSlot = slot;

            bool reportedCancel = false;
            const RenderCancelCheck cancel = [this, slot, settings, source, &reportedCancel]
            {
                if (shouldCancelRender (slot, settings, source.get()))
                    reportedCancel = true;
                return reportedCancel;
            };

            juce::AudioBuffer<float> audio;
            if (recipeMode)
                audio = renderRecipeText (source->recipeText, settings.stretch, settings.pitch);
            else
                audio = resynthesise (source->audio, source->numSamples, source->sampleRate, settings, cancel);

            renderingSlot = -1;

            if (reportedCancel || cancel())
            {
                // the next pass takes the slot up again with its newest inputs
                idle = false;
                continue;
            }

            if (audio.getNumSamples() <= 0 || audio.getNumChannels() <= 0)
            {
                settle (nullptr); // too short to render: plays as loaded until something changes
                continue;
            }

            SampleBuffer::Ptr rendered (new SampleBuffer());
            rendered->numChannels = audio.getNumChannels();
            rendered->numSamples = audio.getNumSamples();
            rendered->audio = std::move (audio);
            rendered->sampleRate = source->sampleRate;
            rendered->sourceSamples = source->numSamples;
            rendered->renderPitch = (float) settings.pitch;
            rendered->stretch = settings.stretch;
            rendered->renderedFrom = serial;
            rendered->resynthesized = settings.resynth;
            if (recipeMode)
            {
                rendered->recipeText = source->recipeText;
                fmSettingsFromRecipeText (*rendered, source->recipeText, settings.stretch);
            }
            settle (std::move (rendered));
        }

        // Replaced renderings go once nothing else holds them.
        for (auto k = keep.size(); k-- > 0;)
            if (keep[k]->getReferenceCount() == 1)
                keep.erase (keep.begin() + (std::ptrdiff_t) k);
        if (keep.size() * 2 < keep.capacity())
            keep.shrink_to_fit();

        renderPassesRun.fetch_add (1);

        if (idle)
        {
            renderPassCounter.fetch_add (1);
            rendererIdleEvent.signal();
            rendererWakeEvent.wait (100);
        }
        else if (heldBack)
        {
            rendererWakeEvent.wait (10);
        }
    }

    keep.clear();
}

bool ZembritProcessor::waitForRenderer (int timeoutMs, int pollMs)
{
    const int target = renderPassCounter.load() + 2;
    if (renderPassCounter.load() >= target)
        return true;

    const juce::uint32 start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) juce::jmax (0, timeoutMs))
            return false;
        if (! slotRenderer.isThreadRunning())
            return false;
        rendererWakeEvent.signal();
        rendererIdleEvent.wait (pollMs);
        if (renderPassCounter.load() >= target)
            return true;
    }
}
