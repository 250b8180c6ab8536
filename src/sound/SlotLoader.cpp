// The background passes of the sample loader and slot renderer threads. Until sound loading
// exists, a request only records the slot's source and status; the passes idle correctly so
// that the processor's life cycle and the offline wait behave as they will.
#include "core/ZembritProcessor.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"

void ZembritProcessor::assignDefaultSamples()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto ref = readSlotSourceFromState (parameters.state, slot);

        // An empty slot gets the first factory sound of its kind that can serve as a default.
        if (ref.path.isEmpty() && ref.rel.isEmpty() && ref.recipeText.isEmpty())
        {
            for (const auto& file : slotFactorySoundFiles (slot))
            {
                if (isUsableDefaultSound (file, formats))
                {
                    ref = SampleRef::fromFile (file, libraryFolder(), -1.0);
                    break;
                }
            }
        }

        requestSlotLoad (slot, ref, false);
    }
}

void ZembritProcessor::requestSlotLoad (int slot, const SampleRef& ref, bool force)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    {
        const juce::ScopedLock sl (loaderLock);
        const auto i = (size_t) slot;
        if (! (force || ref != slotSources[i] || loadStatus[i].load() == 0))
            return;

        slotSources[i] = ref;
        statusTexts[i].clear();
        ++requestCounters[i];
        loadStatus[i] = ref.isEmpty() ? 0 : 1;
        loaderIdle = false;
        loaderIdleEvent.reset();
    }
    sampleLoader.notify();
}

void ZembritProcessor::runLoaderPass()
{
    while (! sampleLoader.threadShouldExit())
    {
        {
            const juce::ScopedLock sl (loaderLock);
            for (int slot = 0; slot < numSlots; ++slot)
            {
                const auto i = (size_t) slot;
                if (servedCounters[i] != requestCounters[i])
                {
                    servedCounters[i] = requestCounters[i];
                    // Nothing can be loaded yet: a non-empty source shows as an error.
                    if (! slotSources[i].isEmpty())
                    {
                        loadStatus[i] = 4;
                        statusTexts[i] = "LOADING UNAVAILABLE";
                    }
                }
            }
            loaderIdle = true;
            loaderIdleEvent.signal();
        }

        // Replaced buffers go once nothing else holds them; while some are held, look again
        // every few seconds.
        freeRetiredBuffers();
        bool holdingRetired = false;
        {
            const juce::ScopedLock sl (loaderLock);
            holdingRetired = ! retiredBuffers.isEmpty();
        }
        sampleLoader.wait (holdingRetired ? 5000 : -1);
    }
}
