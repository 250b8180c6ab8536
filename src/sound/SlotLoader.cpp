// The sample loader thread: it turns each slot's newest requested source (a sound recipe or an
// audio file) into the buffer that the audio thread plays and hands it over under the buffer
// spin lock. The audio thread never waits for the loader and never drops the last reference
// to a buffer: every replaced buffer waits in the keep list until nothing else refers to it and
// is freed here.
#include "core/ZembritProcessor.h"
#include "sound/FactorySounds.h"
#include "sound/FileFinding.h"
#include "sound/FmSampleBuffer.h"
#include "sound/RecipeRenderer.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"

namespace
{
constexpr int longestUncroppedSeconds = 30;
constexpr double targetPlayingSeconds = 15.0; // what the largest stretch may make of a sound
constexpr double largestStretch = 10.0;

ZembritProcessor::SampleBuffer::Ptr bufferFromAudio (juce::AudioBuffer<float>&& audio, double rate,
                                                     const juce::String& recipeText)
{
    ZembritProcessor::SampleBuffer::Ptr buffer = new ZembritProcessor::SampleBuffer();
    buffer->audio = std::move (audio);
    buffer->sampleRate = rate;
    buffer->numChannels = buffer->audio.getNumChannels();
    buffer->numSamples = buffer->audio.getNumSamples();
    buffer->recipeText = recipeText;
    if (recipeText.isNotEmpty())
        fmSettingsFromRecipeText (*buffer, recipeText, 1.0);
    return buffer;
}
} // namespace

//==============================================================================
namespace
{
/** Every factory sound of the slot's kind that the processors write is in its folder. */
bool factoryFolderComplete (int slot)
{
    const auto* sounds = factorySoundsToWrite.load();
    const auto& list = sounds != nullptr ? *sounds : embeddedFactorySounds();
    const auto kindFolder = slotFactoryFolderName (slot);
    const auto folder = factorySoundsFolder();
    for (const auto& sound : list)
        if (sound.relativePath.upToFirstOccurrenceOf ("/", false, false) == kindFolder
            && ! folder.getChildFile (sound.relativePath).existsAsFile())
            return false;
    return true;
}
} // namespace

void ZembritProcessor::assignDefaultSamples()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto library = libraryFolder();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto ref = readSlotSourceFromState (parameters.state, slot);
        if (! ref.isEmpty() || slotFactoryFolderName (slot).isEmpty())
        {
            requestSlotLoad (slot, ref, false);
            continue;
        }

        // An empty slot gets the first factory sound of its kind that can serve as a default.
        // Where the kind's factory folder is complete the choice is made here, so that a state
        // saved at once already names it and saves and restores give the same state every time;
        // where files are missing (a fresh home) it is left to the loader, which first writes
        // them and then chooses from the whole folder.
        if (! factoryFolderComplete (slot))
        {
            requestDefaultSound (slot);
            continue;
        }
        SampleRef chosen;
        for (const auto& file : slotFactorySoundFiles (slot))
        {
            if (isUsableDefaultSound (file, formats))
            {
                chosen = SampleRef::fromFile (file, library, -1.0);
                break;
            }
        }
        requestSlotLoad (slot, chosen, false);
    }
}

void ZembritProcessor::requestDefaultSound (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    {
        const juce::ScopedLock sl (loaderLock);
        const auto i = (size_t) slot;
        if (pendingDefaults[i] == PendingDefault::none)
        {
            const bool empty = slotStatuses[i].load() == 0;
            pendingDefaults[i] = empty ? PendingDefault::fromEmpty : PendingDefault::keepStatus;
            if (empty)
                slotStatuses[i] = 1;
        }
        loaderIdle = false;
        loaderIdleEvent.reset();
    }
    sampleLoader.notify();
}

void ZembritProcessor::requestSlotLoad (int slot, const SampleRef& ref, bool force)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    bool counted = false;
    {
        const juce::ScopedLock sl (loaderLock);
        counted = requestSlotLoadLocked (slot, ref, force);
    }
    if (counted)
        sampleLoader.notify();
}

bool ZembritProcessor::requestSlotLoadLocked (int slot, const SampleRef& ref, bool force)
{
    const auto i = (size_t) slot;

    // Any request replaces a default the loader has not chosen yet. A slot that was empty when
    // the default was asked for counts as empty, whatever its waiting status says.
    const bool wasEmpty = pendingDefaults[i] == PendingDefault::fromEmpty;
    pendingDefaults[i] = PendingDefault::none;

    if (! (force || wasEmpty || ref != slotSources[i] || slotStatuses[i].load() == 0))
        return false;

    slotSources[i] = ref;
    slotStatusTexts[i].clear();
    ++requestCounters[i];
    slotStatuses[i] = ref.isEmpty() ? 0 : 1;
    loaderIdle = false;
    loaderIdleEvent.reset();
    return true;
}

void ZembritProcessor::retryFailedSlots()
{
    {
        const juce::ScopedLock sl (loaderLock);
        for (size_t i = 0; i < (size_t) numSlots; ++i)
        {
            const int status = slotStatuses[i].load();
            if (status == 3 || status == 4)
            {
                ++requestCounters[i];
                slotStatuses[i] = 1;
            }
        }
        loaderIdle = false;
        loaderIdleEvent.reset();
    }
    sampleLoader.notify();
}

SampleRef ZembritProcessor::getSlotSource (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return {};
    const juce::ScopedLock sl (loaderLock);
    return slotSources[(size_t) slot];
}

juce::String ZembritProcessor::getSlotStatusText (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return {};
    const juce::ScopedLock sl (loaderLock);
    return slotStatusTexts[(size_t) slot];
}

ZembritProcessor::SampleBuffer::Ptr ZembritProcessor::getSlotBuffer (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return nullptr;

    const auto s = (size_t) slot;
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    const auto& source = sourceBuffers[s];
    if (renderedBuffers[s] != nullptr && source != nullptr && renderedSources[s] == source->serial)
        return renderedBuffers[s];
    return source;
}

int ZembritProcessor::slotSampleLength (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return 0;
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    const auto& source = sourceBuffers[(size_t) slot];
    return source != nullptr ? source->numSamples : 0;
}

double ZembritProcessor::maxStretchForSlot (int slot) const
{
    SampleBuffer::Ptr source;
    if (juce::isPositiveAndBelow (slot, numSlots))
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        source = sourceBuffers[(size_t) slot];
    }

    if (source == nullptr || source->numSamples <= 0 || ! (source->sampleRate > 0.0))
        return largestStretch;

    const double m = targetPlayingSeconds / (source->numSamples / source->sampleRate);
    return m < 1.0 ? 1.0 : juce::jmin (m, largestStretch);
}

void ZembritProcessor::requestAudition (int slot, bool throughTrack)
{
    auditionThroughTrack = throughTrack;

    if (juce::isPositiveAndBelow (slot, numSlots))
    {
        // The loader publishes a status and takes the waiting audition under the same lock, so
        // the audition either sees the slot still loading and waits, or sees it done and plays.
        const juce::ScopedLock sl (loaderLock);
        if (slotStatuses[(size_t) slot].load() == 1)
        {
            pendingAudition = slot;
            return;
        }
    }
    auditionRequest = slot;
}

void ZembritProcessor::setLoaderClock (LoaderClock* clock) noexcept
{
    loaderClock = clock;
}

//==============================================================================
void ZembritProcessor::writeFactorySounds()
{
    const auto* sounds = factorySoundsToWrite.load();
    factorySoundsWrite = writeMissingFactorySounds (factorySoundsFolder(), sounds != nullptr ? *sounds : embeddedFactorySounds(),
                                                    [this] { return sampleLoader.threadShouldExit(); });
}

bool ZembritProcessor::servePendingDefaults()
{
    std::array<bool, numSlots> wanted {};
    bool any = false;
    {
        const juce::ScopedLock sl (loaderLock);
        for (size_t i = 0; i < (size_t) numSlots; ++i)
        {
            wanted[i] = pendingDefaults[i] != PendingDefault::none;
            any = any || wanted[i];
        }
    }
    if (! any)
        return false;

    // Listing the folders and reading the first files happens without the lock.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto library = libraryFolder();
    std::array<SampleRef, numSlots> chosen;
    for (int slot = 0; slot < numSlots && ! sampleLoader.threadShouldExit(); ++slot)
    {
        if (! wanted[(size_t) slot])
            continue;
        for (const auto& file : slotFactorySoundFiles (slot))
        {
            if (isUsableDefaultSound (file, formats))
            {
                chosen[(size_t) slot] = SampleRef::fromFile (file, library, -1.0);
                break;
            }
        }
    }

    if (sampleLoader.threadShouldExit())
        return true;

    // With no usable file (a folder that could not be written, say) the slot stays empty.
    const juce::ScopedLock sl (loaderLock);
    for (int slot = 0; slot < numSlots; ++slot)
        if (wanted[(size_t) slot] && pendingDefaults[(size_t) slot] != PendingDefault::none)
            requestSlotLoadLocked (slot, chosen[(size_t) slot], false);
    return true;
}

void ZembritProcessor::runLoaderPass()
{
    // Before the first default sound is chosen, so that a fresh home plays at once.
    writeFactorySounds();

    while (! sampleLoader.threadShouldExit())
    {
        servePendingDefaults();

        int slot = -1;
        SampleRef source;
        juce::uint32 requestId = 0;
        bool anyMissing = false;
        bool defaultsWaiting = false;
        {
            const juce::ScopedLock sl (loaderLock);
            for (int s = 0; s < numSlots; ++s)
            {
                const auto i = (size_t) s;
                anyMissing = anyMissing || slotStatuses[i].load() == 3;
                defaultsWaiting = defaultsWaiting || pendingDefaults[i] != PendingDefault::none;
                if (slot < 0 && requestCounters[i] != servedCounters[i])
                {
                    slot = s;
                    source = slotSources[i];
                    requestId = requestCounters[i];
                }
            }

            // Set under the lock, so that a request, made under it, always resets it afterwards.
            if (slot < 0 && ! defaultsWaiting)
            {
                loaderIdle = true;
                loaderIdleEvent.signal();
            }
        }

        if (slot >= 0)
        {
            loadSlotSource (slot, source, requestId);
            continue;
        }
        if (defaultsWaiting)
            continue;

        freeRetiredBuffers();
        bool keeping = false;
        {
            const juce::ScopedLock sl (loaderLock);
            keeping = ! keepList.isEmpty();
        }

        const int timeoutMs = (anyMissing || keeping) ? loaderPollMs : -1;
        auto* clock = loaderClock.load();
        const bool woken = clock != nullptr ? clock->waitForWake (sampleLoader, timeoutMs)
                                            : sampleLoader.wait (timeoutMs);

        if (! woken && anyMissing && ! sampleLoader.threadShouldExit())
            searchMissingFiles();
    }
}

void ZembritProcessor::searchMissingFiles()
{
    const auto library = libraryFolder();
    const auto moves = loadSampleLibrary().moves;

    for (int slot = 0; slot < numSlots && ! sampleLoader.threadShouldExit(); ++slot)
    {
        const auto i = (size_t) slot;
        SampleRef missing;
        {
            const juce::ScopedLock sl (loaderLock);
            if (slotStatuses[i].load() == 3)
                missing = slotSources[i];
        }

        // Only the places the reference itself names: the slow search of other folders is left
        // to the load that follows.
        if (missing.isEmpty() || missing.locate (library, moves).getFullPathName().isEmpty())
            continue;

        const juce::ScopedLock sl (loaderLock);
        if (slotStatuses[i].load() == 3 && slotSources[i] == missing)
        {
            ++requestCounters[i];
            slotStatuses[i] = 1;
            loaderIdle = false;
            loaderIdleEvent.reset();
        }
    }
}

void ZembritProcessor::loadSlotSource (int slot, const SampleRef& source, juce::uint32 requestId)
{
    if (source.isEmpty())
    {
        publishSlotResult (slot, nullptr, requestId, 0, {}, nullptr);
        return;
    }

    if (source.recipeText.isNotEmpty())
    {
        auto audio = renderRecipeText (source.recipeText, 1.0, 0.0);
        if (audio.getNumSamples() <= 0)
        {
            publishSlotResult (slot, nullptr, requestId, 4, zembrit::loadtext::notRecipe, nullptr);
            return;
        }
        publishSlotResult (slot, bufferFromAudio (std::move (audio), 48000.0, source.recipeText), requestId, 2, {}, nullptr);
        return;
    }

    const auto library = libraryFolder();
    const auto file = source.find (library, loadSampleLibrary().moves, defaultSearchFolders());
    if (file.getFullPathName().isEmpty())
    {
        publishSlotResult (slot, nullptr, requestId, 3, {}, nullptr);
        return;
    }

    // A stop asked for while the file is read ends the load between two reads, long before
    // the destructor's wait for the thread would run out and kill it.
    auto result = loadSoundFile (file, source.cropStart, [this] { return sampleLoader.threadShouldExit(); });
    if (sampleLoader.threadShouldExit())
        return;
    if (! result.succeeded())
    {
        const auto text = result.tooLong ? "Longer than " + juce::String (longestUncroppedSeconds) + " s"
                                         : result.detail;
        publishSlotResult (slot, nullptr, requestId, 4, text, nullptr);
        return;
    }

    auto buffer = bufferFromAudio (std::move (result.audio), result.sampleRate, result.recipeText);
    const auto found = SampleRef::fromFile (file, library, source.cropStart);
    publishSlotResult (slot, std::move (buffer), requestId, 2, {}, &found);
}

void ZembritProcessor::publishSlotResult (int slot, SampleBuffer::Ptr buffer, juce::uint32 requestId, int status,
                                          const juce::String& statusText, const SampleRef* newSource)
{
    const auto i = (size_t) slot;
    SampleBuffer::Ptr replaced;
    bool auditionNow = false;
    {
        const juce::ScopedLock sl (loaderLock);

        // A newer request came in while this one loaded: it is served in a later cycle.
        if (requestCounters[i] != requestId)
            return;

        servedCounters[i] = requestId;
        slotStatusTexts[i] = statusText;
        if (newSource != nullptr)
            slotSources[i] = *newSource;

        {
            const juce::SpinLock::ScopedLockType bl (bufferLock);
            replaced = sourceBuffers[i];
            sourceBuffers[i] = buffer;
        }

        slotStatuses[i] = status;

        if (status == 2 && pendingAudition == slot)
        {
            pendingAudition = -1;
            auditionNow = true;
        }

        // The audio thread may still be playing the replaced sound.
        if (replaced != nullptr)
            keepList.add (std::move (replaced));
    }

    rendererWakeEvent.signal();

    if (auditionNow)
        auditionRequest = slot;
}
