// Slice mode: finding a loop's slice starts from its transients, sorting the slices into three
// classes for the grid's slice rows, laying them onto the steps, and the edits that give steps
// their slices from the grid and from the sample view.
//
// The slice record is read by the audio thread without a lock, so every field is written with
// one atomic exchange, in an order a reader can live with: the count is lowered before the
// starts are rewritten and raised after them, and the strengths are bracketed by a count of -1.
// Step locks are single float stores (a reader sees the old or the new slice) and active bits
// change with atomic or, so a step switched on by the audio thread's live record is never lost.

#include "core/ZembritProcessor.h"
#include "engine/SequencerClock.h"
#include "ui/editor/EditorWidgets.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;
constexpr int numSteps = ZembritProcessor::numSteps;

juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** The source a slot's slices were found on: a re-render (stretch, resynthesis) keeps its
    source's serial, so stretching a loop does not count as a new loop. */
juce::uint64 sourceIdentity (const Buffer& b) { return b.renderedFrom != 0 ? b.renderedFrom : b.serial; }

/** The loop length in steps the engine plays the slices over. */
int loopSteps (const ZembritProcessor& p, int slot, const Buffer& b)
{
    return 16 * sampleLoopBars (p.slotSlices[(size_t) slot], bufferSeconds (b), p.tempoTimes100.load() / 100.0);
}

/** The largest absolute sample over every channel in [from, to). */
float peakBetween (const Buffer& b, int from, int to)
{
    from = juce::jmax (0, from);
    to = juce::jmin (to, b.numSamples);
    float peak = 0.0f;
    const int channels = juce::jmin (b.numChannels, b.audio.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        const float* x = b.audio.getReadPointer (c);
        for (int i = from; i < to; ++i)
            peak = juce::jmax (peak, std::abs (x[i]));
    }
    return peak;
}

/** The first sample in [from, to) whose largest channel value reaches limit; -1 for none. */
int firstReaching (const Buffer& b, int from, int to, float limit)
{
    from = juce::jmax (0, from);
    to = juce::jmin (to, b.numSamples);
    const int channels = juce::jmin (b.numChannels, b.audio.getNumChannels());
    for (int i = from; i < to; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::abs (b.audio.getSample (c, i)) >= limit)
                return i;
    return -1;
}

struct Onset
{
    int position = 0;
    float strength = 0.0f;
};

/** Onsets of the buffer: frames of 2 ms whose peak rises through the threshold after having
    fallen below the re-arm level, at least 60 ms apart, each moved back to where its attack
    begins. */
std::vector<Onset> findOnsets (const Buffer& b, float sensitivity)
{
    std::vector<Onset> onsets;
    const int n = b.numSamples;
    const double sr = b.sampleRate;
    if (n <= 1 || ! (sr > 0.0))
        return onsets;

    const int h = juce::jmax (1, (int) (sr * 0.002));
    const int frames = (n + h - 1) / h;
    std::vector<float> level ((size_t) frames);
    float loudest = 1.0e-9f;
    for (int j = 0; j < frames; ++j)
    {
        level[(size_t) j] = peakBetween (b, j * h, juce::jmin ((j + 1) * h, n));
        loudest = juce::jmax (loudest, level[(size_t) j]);
    }
    for (auto& l : level)
        l /= loudest;

    const float threshold = 0.9f - 0.51f * sensitivity;
    const float rearm = 0.7f * threshold;
    const int gap = juce::jmax (1, (int) (sr * 0.06 / h));
    const int ms = juce::jmax (1, (int) (sr * 0.001));

    bool armed = level[0] < rearm;
    int last = 0;
    for (int j = 1; j < frames; ++j)
    {
        if (! armed)
        {
            if (level[(size_t) j] < rearm)
                armed = true;
            continue;
        }
        if (! (level[(size_t) j] >= threshold && level[(size_t) j - 1] < threshold && j - last >= gap))
            continue;

        const int s = j * h;
        const float after = peakBetween (b, s, juce::jmin (s + 10 * ms, n));
        const float before = peakBetween (b, juce::jmax (s - 30 * ms, 0), juce::jmin (s - 8 * ms, n));
        const float limit = juce::jmax (1.5f * before, 0.25f * after);
        int p = firstReaching (b, juce::jmax (s - 15 * ms, 0), juce::jmin (s + h, n), limit);
        if (p < 0)
            p = s;
        p = juce::jmax (p - ms / 2, 0);
        // An attack found too close to the previous onset is the tail of that one.
        if (p - last * h < h * (gap / 2))
            p = s;
        onsets.push_back ({ p, level[(size_t) j] });
        last = j;
        armed = false;
    }

    constexpr size_t maxOnsets = SlotSlices::maxSlices - 1;
    if (onsets.size() > maxOnsets)
    {
        std::stable_sort (onsets.begin(), onsets.end(), [] (const Onset& a, const Onset& o) { return a.strength > o.strength; });
        onsets.resize (maxOnsets);
        std::sort (onsets.begin(), onsets.end(), [] (const Onset& a, const Onset& o) { return a.position < o.position; });
    }
    return onsets;
}

/** Rounding with halves away from zero, as the mapping and the engine round steps. */
long roundAway (double v) { return std::lround (v); }
} // namespace

//==============================================================================
void ZembritEditor::detectSlices (int slot, bool remap)
{
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (slot, 8))
        return;
    const Buffer::Ptr b = p->getSlotBuffer (slot);
    if (b == nullptr)
        return;

    auto& slices = p->slotSlices[(size_t) slot];
    const juce::uint64 source = sourceIdentity (*b);
    auto& detectedFrom = slicesDetectedFrom[(size_t) slot];

    // Hand-placed starts stay until another sound is loaded.
    bool run = ! slices.edited.load();
    if (! run && detectedFrom != 0 && detectedFrom != source)
    {
        slices.edited.exchange (false);
        run = true;
    }

    if (run)
    {
        std::vector<float> points { 0.0f };
        const int n = b->numSamples;
        if (n > 1)
        {
            const int steps = loopSteps (*p, slot, *b);
            long previousStep = 0;
            for (const auto& onset : findOnsets (*b, slices.sensitivity.load()))
            {
                const float w = (float) onset.position / (float) n;
                if (! (w > points.back() + 0.0001f && w < 1.0f))
                    continue;
                // One slice per step of the loop, and none in the first half step.
                const long k = roundAway ((double) w * steps);
                if (k > previousStep)
                {
                    points.push_back (w);
                    previousStep = k;
                }
            }
        }

        const int c = juce::jmin ((int) points.size(), SlotSlices::maxSlices);
        const int stored = slices.count.load();
        bool same = c == stored;
        for (int i = 1; same && i < c; ++i)
            same = std::abs (points[(size_t) i] - slices.positions[i].load()) < 1.0e-5f;

        if (! same && ! slices.fadeAll.load())
            for (int i = 0; i < SlotSlices::maxSlices; ++i)
            {
                slices.fadeIn[i].exchange (0.0f);
                slices.fadeOut[i].exchange (0.0f);
            }

        // A reader never sees a count that reaches past the starts already written.
        if (c < stored)
            slices.count.exchange (c);
        slices.positions[0].exchange (0.0f);
        for (int i = 1; i < c; ++i)
            slices.positions[i].exchange (points[(size_t) i]);
        slices.count.exchange (c);
    }

    detectedFrom = source;
    if (remap && autoMapped[(size_t) slot])
        mapSlicesToSteps (slot);
    sampleEditor.repaint();
}

const std::vector<int>& ZembritEditor::sliceClasses (int slot)
{
    static const std::vector<int> none;
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (slot, 8))
        return none;

    auto& cache = sliceClassCache[(size_t) slot];
    const Buffer::Ptr b = p->getSlotBuffer (slot);
    if (b == nullptr)
    {
        cache.clear();
        sliceClassHash[(size_t) slot] = 0;
        return cache;
    }

    auto& slices = p->slotSlices[(size_t) slot];
    const auto points = copySlicePoints (slices);
    const int count = (int) points.size();

    // The key changes with the buffer and with any start; it wraps as 64-bit arithmetic.
    juce::uint64 key = (juce::uint64) count + 31u * b->serial;
    for (float point : points)
        key = (juce::uint64) std::llround ((double) point * 10000000.0) + key * 1000003u;
    const auto hash = (juce::int64) key;
    if (hash == sliceClassHash[(size_t) slot] && (int) cache.size() == count && slices.strengthCount.load() == count)
        return cache;

    std::vector<float> low ((size_t) count, 0.0f), high ((size_t) count, 0.0f), peak ((size_t) count, 0.0f);
    const int n = b->numSamples;
    const double sr = b->sampleRate;
    const int channels = juce::jmax (1, juce::jmin (b->numChannels, b->audio.getNumChannels()));
    if (n >= 2 && sr > 0.0 && b->audio.getNumChannels() > 0)
    {
        const auto lowPass = juce::IIRCoefficients::makeLowPass (sr, 100.0, 0.7071);
        const auto highPass = juce::IIRCoefficients::makeHighPass (sr, 5000.0, 0.7071);
        const int window = (int) (sr * 0.06);
        for (int i = 0; i < count; ++i)
        {
            const int start = (int) juce::jlimit (0L, (long) n - 1, roundAway ((double) n * points[(size_t) i]));
            const long next = i + 1 < count ? roundAway ((double) n * points[(size_t) i + 1]) : (long) n;
            const int end = next < start + 1 ? start + 1 : (int) juce::jmin (next, (long) n);
            const int stop = juce::jmin (start + window, end);

            // Both filters start at rest for every slice.
            juce::IIRFilter lp, hp;
            lp.setCoefficients (lowPass);
            hp.setCoefficients (highPass);
            double sumLow = 0.0, sumHigh = 0.0, sumAll = 0.0;
            float largest = 0.0f;
            for (int k = start; k < stop; ++k)
            {
                float x = 0.0f;
                for (int c = 0; c < channels; ++c)
                    x += b->audio.getSample (c, k);
                x /= (float) channels;
                const float l = lp.processSingleSampleRaw (x), hgh = hp.processSingleSampleRaw (x);
                sumLow += (double) l * l;
                sumHigh += (double) hgh * hgh;
                sumAll += (double) x * x;
                largest = juce::jmax (largest, std::abs (x));
            }
            low[(size_t) i] = (float) (sumLow / juce::jmax (sumAll, 1.0e-12));
            high[(size_t) i] = (float) (sumHigh / juce::jmax (sumAll, 1.0e-12));
            peak[(size_t) i] = largest;
        }
    }

    const float lowThreshold = twoMeansThreshold (low, 0.07f, 0.05f, 0.25f);
    std::vector<float> upperHigh;
    for (int i = 0; i < count; ++i)
        if (low[(size_t) i] < lowThreshold)
            upperHigh.push_back (high[(size_t) i]);
    const float highThreshold = twoMeansThreshold (upperHigh, 0.25f, 0.18f, 0.45f);
    float midPeak = 0.0f;
    for (int i = 0; i < count; ++i)
        if (low[(size_t) i] < lowThreshold && high[(size_t) i] < highThreshold)
            midPeak = juce::jmax (midPeak, peak[(size_t) i]);
    midPeak *= 0.5f;

    cache.assign ((size_t) count, 1);
    float loudest = 1.0e-9f;
    for (int i = 0; i < count; ++i)
    {
        if (low[(size_t) i] >= lowThreshold)
            cache[(size_t) i] = 0;
        else if (high[(size_t) i] >= highThreshold || peak[(size_t) i] < 0.5f * midPeak)
            cache[(size_t) i] = 2;
        loudest = juce::jmax (loudest, peak[(size_t) i]);
    }

    // The engine weighs slices by strength only while the count matches: -1 while rewritten.
    const int written = juce::jmin (count, SlotSlices::maxSlices);
    slices.strengthCount.exchange (-1);
    for (int i = 0; i < written; ++i)
        slices.strength[i].exchange (peak[(size_t) i] / loudest);
    slices.strengthCount.exchange (written);
    sliceClassHash[(size_t) slot] = hash;
    return cache;
}

int ZembritEditor::nearestSliceOfClass (int slot, int step, int sliceClass, bool preferStrong)
{
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (slot, 8))
        return -1;
    const Buffer::Ptr b = p->getSlotBuffer (slot);
    if (b == nullptr)
        return -1;

    const auto points = copySlicePoints (p->slotSlices[(size_t) slot]);
    const auto classes = sliceClasses (slot);
    const int count = (int) juce::jmin (points.size(), classes.size());
    const int steps = loopSteps (*p, slot, *b);
    const double q = std::fmod ((double) step / steps, 1.0);

    const auto& slices = p->slotSlices[(size_t) slot];
    const bool weighted = slices.strengthCount.load() == (int) points.size();
    auto strong = [&] (int i) { return ! weighted || slices.strength[i].load() >= 0.35f; };

    bool onlyStrong = false;
    if (preferStrong)
        for (int i = 0; i < count && ! onlyStrong; ++i)
            onlyStrong = classes[(size_t) i] == sliceClass && strong (i);

    int best = -1;
    double bestDistance = 2.0;
    for (int i = 0; i < count; ++i)
    {
        if (classes[(size_t) i] != sliceClass || (onlyStrong && ! strong (i)))
            continue;
        double d = std::abs ((double) points[(size_t) i] - q);
        d = juce::jmin (d, 1.0 - d);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void ZembritEditor::mapSlicesToSteps (int slot)
{
    auto* p = findProcessor();
    if (p == nullptr || slot != p->selectedSlot())
        return;
    const Buffer::Ptr b = p->getSlotBuffer (slot);
    if (b == nullptr)
        return;

    const int steps = loopSteps (*p, slot, *b);
    const auto points = copySlicePoints (p->slotSlices[(size_t) slot]);
    p->clearPattern();

    juce::uint32 marked = 0;
    for (int i = 0; i < (int) points.size(); ++i)
    {
        // Two slices that round to one step: the earlier keeps it.
        const long k = roundAway ((double) steps * points[(size_t) i]);
        if (k < 0 || k >= numSteps || (marked & (1u << k)) != 0)
            continue;
        p->setStepLock (StepLockKind::slice, slot, (int) k, (float) i);
        marked |= 1u << k;
    }
    // A one-bar loop plays twice over the pattern's 32 steps.
    if (steps == 16)
        for (int k = 0; k < 16; ++k)
            if ((marked & (1u << k)) != 0)
            {
                p->setStepLock (StepLockKind::slice, slot, k + 16, p->getStepLock (StepLockKind::slice, slot, k));
                marked |= 1u << (k + 16);
            }

    p->activeSteps[(size_t) slot].fetch_or (marked);
    p->setPatternLength (slot, numSteps);
    autoMapped[(size_t) slot] = true;
    dropStepSelection();

    refreshTrackPage();
    refreshTrackKnobs();
    refreshLockMarks();
    pushSliceGridSteps();
    refreshLockMarks();
    refreshStepLocks();
}

void ZembritEditor::resliceTrack (int slot)
{
    auto* p = findProcessor();
    if (p == nullptr || slot != p->selectedSlot() || ! isSliceMode (slot))
        return;
    p->slotSlices[(size_t) slot].edited.exchange (false);
    clearTrackFill (slot);
    detectSlices (slot, false);
    mapSlicesToSteps (slot);
    setParameterWithGesture (p->parameterTree, slotParameterId ("gate", slot), 0.0f);
    setParameterWithGesture (p->parameterTree, slotParameterId ("mono", slot), 1.0f);
    refreshLockDots();
    modeSquares.repaint();
}

void ZembritEditor::paintSliceStep (int step, int row, bool continuing)
{
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (step, numSteps))
        return;
    const int slot = p->selectedSlot();

    const int current = currentSlice[(size_t) slot];
    int slice = current >= 0 && current < (int) sliceClasses (slot).size() ? current : -1;
    // A whole stroke paints the slice of its press; the row matters only with no slice shown.
    if (! continuing || heldSlice < 0)
    {
        if (slice < 0)
            slice = nearestSliceOfClass (slot, step, row, false);
        if (! continuing)
            heldSlice = slice;
    }
    else
    {
        slice = heldSlice;
    }

    if (slice < 0)
    {
        // The grid switched the step on by itself; the processor says it stays off.
        stepGrid.setActiveSteps (p->activeSteps[(size_t) slot].load());
        return;
    }

    placeSliceOnStep (*p, slot, step, slice);
}

void ZembritEditor::pickStepSlice (int step)
{
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (step, numSteps))
        return;
    const int slot = p->selectedSlot();
    if ((p->activeSteps[(size_t) slot].load() & (1u << step)) == 0)
        return;
    const float lock = p->getStepLock (StepLockKind::slice, slot, step);
    const int slice = std::isnan (lock) ? 0 : juce::roundToInt (lock);
    p->requestSliceAudition (slot, slice);
    currentSlice[(size_t) slot] = slice;
    showSlice (slot, slice);
    refreshTrackPage();
}

void ZembritEditor::setStepSlice (int slice)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    for (int step = 0; step < numSteps; ++step)
        if ((selectedSteps & (1u << step)) != 0)
            setStepSliceIndex (slot, step, slice);
    autoMapped[(size_t) slot] = false;
    p->requestSliceAudition (slot, slice);
    refreshLockMarks();
}

void ZembritEditor::auditionSlice (int slice)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    p->requestSliceAudition (slot, slice);
    currentSlice[(size_t) slot] = slice;
    refreshTrackPage();
}

void ZembritEditor::slicesEdited()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    // A pattern made by hand keeps its slices; an untouched mapping follows the markers.
    if (autoMapped[(size_t) slot])
        mapSlicesToSteps (slot);
}

void ZembritEditor::dragSliceToGrid (int slice, juce::Point<int> screenPosition, bool dropped)
{
    auto* p = findProcessor();
    const auto local = stepGrid.getLocalPoint (nullptr, screenPosition.toFloat());
    int target = -1;
    if (stepGrid.getLocalBounds().toFloat().contains (local))
    {
        const int step = stepGrid.stepAtX (local.x);
        if (step >= 0 && step < stepGrid.getNumSteps())
            target = step;
    }

    if (! dropped)
    {
        if (target >= 0)
            stepGrid.setMoveTarget (target, slice);
        else
            stepGrid.setMoveTarget (-1, -1);
        return;
    }

    stepGrid.setMoveTarget (-1, -1);
    if (p == nullptr || target < 0)
        return;
    const int slot = p->selectedSlot();
    if (! isSliceMode (slot))
        return;

    placeSliceOnStep (*p, slot, target, slice);
}

void ZembritEditor::placeSliceOnStep (ZembritProcessor& p, int slot, int step, int slice)
{
    // A step that was off starts afresh at full velocity; one that was on keeps its locks.
    auto& active = p.activeSteps[(size_t) slot];
    if ((active.load() & (1u << step)) == 0)
    {
        p.clearStepLocks (slot, step);
        active.fetch_or (1u << step);
        for (int hit = 0; hit < 3; ++hit)
            p.setStepVelocity (step + 1, hit, 127.0f);
    }
    setStepSliceIndex (slot, step, slice);
    autoMapped[(size_t) slot] = false;
    stepGrid.setActiveSteps (active.load());
    std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep> velocities {};
    p.getStepVelocities (velocities);
    stepGrid.setVelocities (velocities);
    refreshLockMarks();
    refreshLockDots();
    refreshTrackPage();
}

void ZembritEditor::moveOrCopySelectedSteps (juce::uint32 mask, int offset, bool copy)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();

    // Every source is read before anything is written, so overlapping moves are safe.
    std::array<StepData, numSteps> saved;
    for (int j = 0; j < numSteps; ++j)
        if ((mask & (1u << j)) != 0)
            saved[(size_t) j] = p->readStep (slot, j);

    if (! copy)
        for (int j = 0; j < numSteps; ++j)
        {
            if ((mask & (1u << j)) == 0)
                continue;
            p->writeStep (slot, j, saved[(size_t) j].vacated());
        }

    juce::uint32 marked = 0;
    for (int j = 0; j < numSteps; ++j)
    {
        const int d = j + offset;
        if ((mask & (1u << j)) == 0 || d < 0 || d >= numSteps)
            continue;
        auto record = saved[(size_t) j];
        const auto there = p->readStep (slot, d);
        record.shuffleLock = there.shuffleLock;
        record.feedbackLock = there.feedbackLock;
        p->writeStep (slot, d, record);
        marked |= 1u << d;
    }

    if (isSliceMode (slot))
        autoMapped[(size_t) slot] = false;
    pushStepGridPattern();

    if ((mask & selectedSteps) != 0)
        setStepSelection (marked, anchorStep >= 0 ? juce::jlimit (0, numSteps - 1, (int) anchorStep + offset) : -1);

    refreshLockMarks();
    refreshStepLocks();
    refreshLockDots();
    refreshTrackPage();
}

void ZembritEditor::showSlice (int slot, int slice)
{
    auto* p = findProcessor();
    if (p == nullptr || slot != p->selectedSlot())
        return;
    const auto& slices = p->slotSlices[(size_t) slot];
    const int count = juce::jlimit (1, SlotSlices::maxSlices, (int) slices.count.load());
    if (slice < 0 || slice >= count)
        return;
    const float a = slice == 0 ? 0.0f : slices.positions[slice].load();
    const float b = slice + 1 < count ? slices.positions[slice + 1].load() : 1.0f;
    const float w = sampleEditor.viewWidth;
    if (w >= 0.999f)
        return;
    auto& start = viewStart[(size_t) slot];
    if (a >= start - 0.0001f && b <= start + w + 0.0001f)
        return;
    start = juce::jlimit (0.0f, juce::jmax (1.0f - w, 0.0f), (a + b) * 0.5f - w * 0.5f);
    refreshTrackPage();
}

void ZembritEditor::setStepSliceIndex (int slot, int step, int slice)
{
    if (auto* p = findProcessor())
        p->setStepLock (StepLockKind::slice, slot, step, (float) slice);
}

bool ZembritEditor::isSliceOverview() const
{
    auto* p = findProcessor();
    return p != nullptr && isSliceMode (p->selectedSlot()) && selectedSteps == 0;
}

//==============================================================================
void ZembritEditor::dropStepSelection()
{
    selectedSteps = 0;
    anchorStep = -1;
    stepGrid.setSelection (0, -1);
    cycleBox.setVisible (false);
}

void ZembritEditor::pushSliceGridSteps()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    pushStepGridPattern();
    stepGrid.setNumSteps (juce::jlimit (1, 32, (int) p->patternLengths[slot].load()));
}

void ZembritEditor::clearTrackFill (int slot)
{
    if (auto* p = findProcessor())
        p->clearFill (slot);
    actionBarFill = false;
    midiActionBar.setFillOn (false);
    midiActionBar.repaint();
}
