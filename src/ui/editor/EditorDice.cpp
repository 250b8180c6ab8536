// The random pattern dice beside the step grid. What a throw makes depends on the track: pitch
// locks (NOTES) on a chromatic track whose dice is set to notes, a new fill while the fill is
// on, a groove of kick, snare and hat slices in slice mode, else a new step mask. Every kind
// remembers the track's last 50 throws and avoids them.
//
// Every search is bounded; when one runs out of attempts the last candidate stands. A fill is
// worked out on a copy of the steps and only the chosen one is written, so the audio thread
// never plays a rejected attempt.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Repeats are weights: of 15 entries 3 appears four times and 7 once. randomStepMask relies on the
// counts staying between 1 and 15, so that a bar has both hits and rests.
constexpr int hitCounts[15] = { 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7 };

// One character per step of the pattern's tail: x is a hit, a dot switches the step off.
const char* const plainFills8[6] = { "x.x.xxxx", "x...x.xx", "..x.x.xx", "x.xxx.xx", "xxxx....", "....xxxx" };
// For slice tracks the letter names the wanted class, k for 0, s for 1 and h for 2, which
// generateFill turns into a slice of the track.
const char* const sliceFills8[6] = { "k.s.ssss", "s.s.ksss", "k.k.s.ss", "h.h.ssss", "k..sk.ss", "s.sss.ss" };
// The four-step templates serve twice, for a short tail and for the four steps before the middle
// of the pattern.
const char* const plainFills4[8] = { "xxxx", "x.xx", "xx.x", ".xxx", "x.x.", "xxx.", "....", "x..." };
const char* const sliceFills4[8] = { "ssss", "s.ss", "ksss", "kss.", "s.s.", "sksk", "..ss", "ss.." };

// One bar of kick and snare. Both strings need 16 characters, since generateGroove reads indices 0
// to 15 without checking.
struct BeatPreset
{
    const char* name;
    // x is a strong kick and p a weak one; both become class 0.
    const char* kick;
    // x is a full snare, g a soft hit that is played with class 2.
    const char* snare;
};

const BeatPreset beatPresets[23] = {
    { "boom bap", "x......x..x.....", "....x.......x..." },
    { "boom bap 2", "x.....x...x..x..", "....x.......x..." },
    { "lazy hip hop", "x......x.x......", "....x.......x..." },
    { "shuffle", "x.....xx..x.....", "....x.......x.g." },
    { "funk", "x..x..x...x.....", "....x..g.g..x..g" },
    { "funk 2", "x.x.......x..x..", "....x..g....x.g." },
    { "funk 3", "x.......xx...x..", "....x.......x..." },
    { "amen", "x.x.......xx....", "....x..x.x..x..x" },
    { "think", "x.....x...x.....", "....x..g.g..x..." },
    { "breakbeat", "x..x..x...x.....", "....x.......x..." },
    { "breakbeat 2", "x.....x.x.......", "....x.......x..x" },
    { "two-step", "x.........x.....", "....x.......x..." },
    { "two-step 2", "x.........x..p..", "....x..g....x..." },
    { "jungle", "x.........x..x..", "....x..g.g..x..x" },
    { "half-time", "x......x..x.....", "........x......." },
    { "half-time 2", "x.....x.......x.", "........x....g.." },
    { "rock", "x.x.....x.x.....", "....x.......x..." },
    { "electro", "x..x......x..x..", "....x.......x..." },
    { "syncopated", "x..x......x..x..", "....x..x....x..." },
    { "break, late 4", "x.........x.....", "....x.........x." },
    { "break, late 4 2", "x.x.......x.....", "....x..g......x." },
    { "break, late 2", "x.........x.....", "......x.....x..." },
    { "break, late 4 3", "x......x..x.....", "....x.........x." },
};

// Also 16 characters each. The groove code tests just for a dot, so x and o count alike.
const char* const hatLines[8] = { "x.x.x.x.x.x.x.x.", "xoxoxoxoxoxoxoxo", "..x...x...x...x.", "x.xox.xox.xox.xo",
                                  "x.x.x.xox.x.x.xo", "xo.ox.x.xo.ox.x.", "x...x...x...x...", "..x..x....x..x.." };

// Replaces the snare line on steps 28 to 31, the last four of the second bar.
const char* const secondBarEndings[6] = { "xgxx", ".xxx", "x.xx", "gxgx", "xx.x", ".x.x" };

/** The top bit of one draw: 0 or 1. */
int topBit (juce::Random& rng) { return (int) (((juce::uint32) rng.nextInt()) >> 31); }
// Takes one draw whatever p is, so changing a probability does not shift the draws after it by
// itself.
bool chance (juce::Random& rng, float p) { return rng.nextFloat() < p; }

template <typename T>
bool isAmong (const std::vector<T>& list, const T& value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

// A NaN lock means that no slice is locked and reads as slice 0; negative values are also raised
// to 0.
int sliceIndexOfLock (float lock) { return std::isnan (lock) ? 0 : juce::jmax (0, (int) std::lround (lock)); }

/** A kick shift: one kick hit within lo..hi moves one or two steps where neither line hits. */
void shiftKick (juce::Random& rng, char* K, const char* S, int lo, int hi)
{
    // The caller's lo leaves out the bar's first step (1 or 17), so a kick there is never picked.
    std::vector<int> hits;
    for (int i = lo; i <= hi; ++i)
        if (K[i] != '.')
            hits.push_back (i);
    if (hits.empty())
        return;
    const int from = hits[(size_t) rng.nextInt ((int) hits.size())];
    const int dir = rng.nextBool() ? 1 : -1;
    const int to = from + dir * (1 + topBit (rng));
    // A blocked or out-of-range target leaves the line as it was, with no second try. The range
    // test comes first because it also guards the array reads.
    if (to >= lo && to <= hi && K[to] == '.' && S[to] == '.')
    {
        // Copies the character, so a weak kick stays weak after the move.
        K[to] = K[from];
        K[from] = '.';
    }
}

constexpr int maskAttempts = 4096;     // far more than the 50 remembered masks can need
constexpr int secondBarAttempts = 256;
constexpr int anchorAttempts = 4096;
} // namespace

//==============================================================================
juce::Random& ZembritEditor::diceRandom()
{
    // Made once on first use and then kept, so a seeded run continues one sequence over all
    // throws. A seed of 0 means unseeded and uses the system generator.
    if (seededDiceRandom == nullptr && services.randomSeed != 0)
        seededDiceRandom = std::make_unique<juce::Random> ((juce::int64) services.randomSeed);
    return seededDiceRandom != nullptr ? *seededDiceRandom : juce::Random::getSystemRandom();
}

// Checks processor and slot for the whole file: the note, groove and mask throws use both without
// testing them again.
void ZembritEditor::randomisePattern()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;

    // The order of the tests decides. Notes win over an active fill, and a fill wins over slice
    // mode, so a slice track with its fill on gets a new fill and not a groove.
    if (isChromatic (t) && ! isSliceMode (t) && (p->diceTargetMask & (1 << t)) != 0)
        randomiseNotes();
    else if (p->isFillOn (t))
        generateFill();
    else if (isSliceMode (t))
        randomiseSliceGroove();
    else
        randomStepMaskThrow();
}

// The first bar spreads its hits as evenly as 16 steps allow, turned by a random offset. The
// second bar is the first with some positions shuffled, so both hold the same number of hits but
// never the same pattern.
juce::uint32 ZembritEditor::randomStepMask (juce::Random& rng)
{
    int a = hitCounts[rng.nextInt (15)];
    // Four even hits make a plain beat on every fourth step, so a 4 is drawn again three times out
    // of four. That lowers its chance from about 13 to about 5 percent.
    if (a == 4 && rng.nextFloat() < 0.75f)
        a = hitCounts[rng.nextInt (15)];
    const int r = rng.nextInt (16);

    std::array<int, 16> first {};
    for (int k = 0; k < 16; ++k)
    {
        const int j = (r + k) % 16;
        // A step is a hit where the whole part of a * j / 16 rises. For a = 3 that is j = 5, 10
        // and 15, giving gaps of 5, 5 and 6; the rise happens exactly a times.
        first[(size_t) k] = (a * (j + 1) / 16 != a * j / 16) ? 1 : 0;
    }

    auto second = first;
    for (int attempt = 0; attempt < secondBarAttempts && second == first; ++attempt)
    {
        std::array<int, 16> order {};
        for (int i = 0; i < 16; ++i)
            order[(size_t) i] = i;
        // A full shuffle of the positions; its first eight entries are then a random choice of
        // eight different steps.
        for (int i = 15; i >= 1; --i)
            std::swap (order[(size_t) i], order[(size_t) rng.nextInt (i + 1)]);

        std::array<int, 8> values {};
        for (int i = 0; i < 8; ++i)
            values[(size_t) i] = first[(size_t) order[(size_t) i]];
        // Permutes the values of the chosen steps among themselves, which keeps the hit count.
        // Often this changes nothing, for instance when the chosen steps are all rests, hence the
        // outer loop.
        for (int i = 7; i >= 1; --i)
            std::swap (values[(size_t) i], values[(size_t) rng.nextInt (i + 1)]);

        // Starts from the first bar again, so a failed attempt leaves no trace.
        second = first;
        for (int i = 0; i < 8; ++i)
            second[(size_t) order[(size_t) i]] = values[(size_t) i];
    }
    if (second == first)
    {
        // Bounded: swap the first hit with the rest after it, which always differs.
        for (int k = 0; k < 16; ++k)
            if (first[(size_t) k] == 1 && first[(size_t) ((k + 1) % 16)] == 0)
            {
                // With 2 to 7 hits in 16 steps there is always a hit followed by a rest; the
                // modulo lets step 15 pair with step 0.
                std::swap (second[(size_t) k], second[(size_t) ((k + 1) % 16)]);
                break;
            }
    }

    juce::uint32 mask = 0;
    for (int k = 0; k < 16; ++k)
    {
        // Bits 0 to 15 are the first bar, bits 16 to 31 the second.
        if (first[(size_t) k] != 0)
            mask |= 1u << k;
        if (second[(size_t) k] != 0)
            mask |= 1u << (16 + k);
    }
    return mask;
}

void ZembritEditor::randomStepMaskThrow()
{
    auto* p = findProcessor();
    const int t = p->selectedSlot();
    auto& rng = diceRandom();
    auto& recent = recentDiceMasks[(size_t) t];
    // Read once, so all candidates are compared with the same pattern even though the value is
    // atomic.
    const auto current = p->activeSteps[(size_t) t].load();

    juce::uint32 m = randomStepMask (rng);
    // Counting starts at 1 because one mask has already been drawn. The current pattern is refused
    // separately, as a hand-edited one need not be among the remembered throws.
    for (int attempt = 1; attempt < maskAttempts && (m == current || isAmong (recent, m)); ++attempt)
        m = randomStepMask (rng);
    rememberThrow (recent, m);

    p->setSelectedPattern (m);

    actionBarFill = false;
    midiActionBar.fillOn = false;
    midiActionBar.repaint();
    pushStepGridPattern();
}

//==============================================================================
void ZembritEditor::setDiceTarget (bool notes)
{
    if (auto* p = findProcessor())
    {
        const int t = p->selectedSlot();
        // The slot is tested before it is used as a shift count. A set bit means notes, a clear
        // one steps.
        if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        {
            if (notes)
                p->diceTargetMask |= (1 << t);
            else
                p->diceTargetMask &= ~(1 << t);
        }
    }
    refreshDiceWords();
}

// Cheap to call repeatedly: visibility, repaints and the hint limit are touched only where a value
// differs from what is shown.
void ZembritEditor::refreshDiceWords()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    const bool offer = isChromatic (t) && ! isSliceMode (t);
    const bool notesOn = juce::isPositiveAndBelow (t, ZembritProcessor::numSlots) && (p->diceTargetMask & (1 << t)) != 0;

    for (auto* word : { &patternWord, &notesWord })
    {
        // The words stay visible while pitchLaneFade is above 0 even if the choice no longer
        // applies, but take clicks only while it does.
        const bool visible = offer || pitchLaneFade > 0.0f;
        if (word->isVisible() != visible)
            word->setVisible (visible);
        word->setInterceptsMouseClicks (offer, false);
        // Exactly one word is active: notesWord when the track's bit is set, patternWord when it
        // is clear.
        const bool active = (word == &notesWord) == notesOn;
        if (word->active != active || word->fade != pitchLaneFade)
        {
            word->active = active;
            word->fade = pitchLaneFade;
            word->repaint();
        }
    }
    if (diceCaption.isVisible() == offer)
        diceCaption.setVisible (! offer);

    // Measured from the grid's left edge. The hint has to end at the words when they are offered,
    // otherwise at the dice icon.
    const float limit = (float) ((offer ? patternWord.getX() : diceIcon.getX()) - stepGrid.getX());
    if (limit != shownBubbleLimit)
    {
        shownBubbleLimit = limit;
        stepGrid.setHintRightLimit (limit);
    }
}

//==============================================================================
juce::String ZembritEditor::formatStepLocks (juce::uint32 mask, int track, float fallback) const
{
    juce::String key;
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (track, ZembritProcessor::numSlots))
        return key;
    for (int s = 0; s < ZembritProcessor::numSteps; ++s)
    {
        if ((mask & (1u << s)) == 0)
            continue;
        const float lock = p->stepLocks[(int) StepLockKind::pitch][track][s].load();
        // Steps without a lock take the fallback, so an unlocked step and one locked to the same
        // pitch read alike. Locks 7 and NaN with fallback -2 give "7,-2,". randomiseNotes builds
        // its keys in this same form, and its comparison depends on that.
        key << (int) std::lround (std::isnan (lock) ? fallback : lock) << ",";
    }
    return key;
}

// Three anchor steps share one pitch d, which the other steps avoid, so it recurs through the
// loop. Values are made for all 32 steps, active or not; the caller writes the active ones.
std::array<int, 32> ZembritEditor::generateNoteValues (juce::Random& rng, juce::uint32 activeMask,
                                                       const std::array<int, 3>& previousAnchors,
                                                       std::array<int, 3>& anchors)
{
    const float f = rng.nextFloat();
    // A quarter of the throws put the anchor pitch in -24..-13, half in -6..6 and a quarter in
    // 13..24. The other steps are drawn from the full -24..24.
    const int low = f < 0.25f ? -24 : (f < 0.75f ? -6 : 13);
    const int high = f < 0.25f ? -13 : (f < 0.75f ? 6 : 24);
    const int d = low + rng.nextInt (high - low + 1);

    for (int attempt = 0; attempt < anchorAttempts; ++attempt)
    {
        // Three gaps that add up to 32, each at least 5. A gap of 16 is refused because two
        // anchors would then lie exactly half the loop apart. Gaps 10, 9 and 13 from u = 28 give
        // steps 28, 6 and 15.
        const int g1 = 5 + rng.nextInt (18);
        const int g2 = 5 + rng.nextInt (23 - g1);
        const int g3 = 32 - g1 - g2;
        if (g3 < 5 || g1 == 16 || g2 == 16 || g3 == 16)
            continue;
        const int u = rng.nextInt (32);
        anchors = { u, (u + g1) % 32, (u + g1 + g2) % 32 };
        // Sorted so that the comparison sees the set of steps and not the one the draw began with.
        std::sort (anchors.begin(), anchors.end());
        if (anchors != previousAnchors)
            break;
    }

    std::array<int, 32> values {};
    std::array<bool, 32> set {};
    for (int a : anchors)
    {
        values[(size_t) a] = d;
        set[(size_t) a] = true;
    }

    std::vector<int> steps;
    for (int s = 0; s < 32; ++s)
        if ((activeMask & (1u << s)) != 0)
            steps.push_back (s);
    const int n = (int) steps.size();

    for (int j = 0; j < 32; ++j)
    {
        if (set[(size_t) j])
            continue;

        // Values already fixed on the two nearest active steps to either side. Since j rises,
        // these are anchors or steps handled earlier, apart from wrapping. An inactive step gets
        // no neighbours and so is not restricted by them.
        std::vector<int> neighbours;
        const auto place = std::find (steps.begin(), steps.end(), j);
        if (place != steps.end())
        {
            const int idx = (int) (place - steps.begin());
            for (int l = 1; l <= 2 && l <= n - 1 && neighbours.size() < 4; ++l)
                for (int side : { l, -l })
                {
                    // Adding n before the second modulo keeps the index positive: idx 0 and side
                    // -1 with four steps give 3, so the loop's end neighbours its start.
                    const int s = steps[(size_t) (((idx + side) % n + n) % n)];
                    if (set[(size_t) s] && neighbours.size() < 4)
                        neighbours.push_back (values[(size_t) s]);
                }
        }

        int v = 0;
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            v = rng.nextInt (49) - 24;
            // Values more than 12 away from 0 pass one time in three, so wide jumps stay rarer.
            if (std::abs (v) > 12 && rng.nextFloat() >= 1.0f / 3.0f)
                continue;
            if (v == d)
                continue;
            bool close = false;
            // Distances of 1 and 2 are refused, while an equal value passes. Beside a 5 the values
            // 3, 4, 6 and 7 are out.
            for (int nb : neighbours)
                close = close || std::abs (v - nb) == 1 || std::abs (v - nb) == 2;
            if (! close)
                break;
        }
        values[(size_t) j] = v;
        set[(size_t) j] = true;
    }
    return values;
}

void ZembritEditor::randomiseNotes()
{
    auto* p = findProcessor();
    const int t = p->selectedSlot();
    const auto mask = p->activeSteps[(size_t) t].load();
    // Without active steps there is nothing to lock, and the history and anchors stay untouched.
    if (mask == 0)
        return;

    const float pitch = readParameter (p->parameterTree, "pitch" + juce::String (t));
    const auto current = formatStepLocks (mask, t, pitch);
    auto& rng = diceRandom();
    auto& recent = recentNoteSets[(size_t) t];

    std::array<int, 32> values {};
    std::array<int, 3> anchors {};
    juce::String key;
    // Only active steps enter the key, so two throws that differ on silent steps alone count as
    // the same. noteAnchors is not updated inside the loop: every attempt has to differ from the
    // previous throw's anchors, not from the last attempt's.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        values = generateNoteValues (rng, mask, noteAnchors[(size_t) t], anchors);
        key = {};
        for (int s = 0; s < 32; ++s)
            if ((mask & (1u << s)) != 0)
                key << values[(size_t) s] << ",";
        if (key != current && ! isAmong (recent, key))
            break;
    }
    noteAnchors[(size_t) t] = anchors;
    rememberThrow (recent, key);

    std::array<float, StepGrid::numGridSteps> locks {};
    for (int s = 0; s < 32; ++s)
    {
        // Locks on inactive steps keep their values. All 32 are then read back, because the grid
        // is handed the complete row.
        if ((mask & (1u << s)) != 0)
            p->stepLocks[(int) StepLockKind::pitch][t][s] = (float) values[(size_t) s];
        locks[(size_t) s] = p->stepLocks[(int) StepLockKind::pitch][t][s].load();
    }
    stepGrid.setPitchLocks (locks, pitch);
    refreshLockMarks();
    refreshLockDots();
}

//==============================================================================
void ZembritEditor::generateFill()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    // Writing while the fill is off would overwrite the ordinary pattern, so toggleFill switches
    // it on before calling.
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots) || ! p->isFillOn (t))
        return;

    using Steps = ZembritProcessor::PatternSteps;
    Steps current;
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        current[(size_t) i] = p->readStep (t, i);

    // Each throw starts from this text and not from the fill now showing, so repeated throws do
    // not pile their changes on one another. Without the "p1 " prefix the current steps are used
    // instead.
    auto baseText = p->getFillMainText (t);
    if (! baseText.startsWith ("p1 "))
        baseText = p->writePatternText (t);
    // Filled with the current steps and length first, so anything the parser leaves alone still
    // holds real values.
    Steps base = current;
    int baseLength = p->getPatternLength (t);
    ZembritProcessor::parsePatternSteps (baseText, base, baseLength);
    // Made by the same formatter as each result below, so comparing the strings is enough to
    // reject a fill equal to its base.
    const auto baseKey = ZembritProcessor::formatPatternSteps (base, baseLength);

    const bool slice = isSliceMode (t);
    std::array<bool, 3> hasClass {};
    std::vector<int> classes;
    if (slice)
    {
        classes = sliceClasses (t);   // a copy: later lookups may rebuild the cache
        for (int c : classes)
            if (juce::isPositiveAndBelow (c, 3))
                hasClass[(size_t) c] = true;
    }
    auto classOfSlice = [&classes] (int s) { return juce::isPositiveAndBelow (s, (int) classes.size()) ? classes[(size_t) s] : -1; };

    auto& rng = diceRandom();
    auto& recent = recentFills[(size_t) t];
    Steps work;
    juce::String result;
    const int len = baseLength;

    // Keeps the pulse recognisable: the first step of each bar, and in slice mode an active class
    // 1 slice on steps 4, 12, 20 or 28. It reads work, so its answer follows the attempt's changes
    // so far. The tail is written without asking it.
    auto isProtected = [&] (int i) {
        if (i == 0 || i == 16)
            return true;
        const auto& d = work[(size_t) i];
        return slice && d.active && (i % 8) == 4 && classOfSlice (sliceIndexOfLock (d.lock (StepLockKind::slice))) == 1;
    };
    // Locks are not reset here; slice callers set the slice lock afterwards.
    auto switchOnPlain = [&work] (int i) {
        auto& d = work[(size_t) i];
        d.active = true;
        d.velocity[0] = d.velocity[1] = d.velocity[2] = 127.0f;
        d.ratchet = 1;
        d.gateSteps = 1;
    };
    // A template character's class in slice mode: -1 for none.
    auto classOfChar = [&hasClass] (char c) {
        if (c == 'k')
            return hasClass[0] ? 0 : -1;
        // A missing class 1 is replaced by class 2, whereas k and h have no substitute and become
        // rests.
        if (c == 's')
            return hasClass[1] ? 1 : (hasClass[2] ? 2 : -1);
        if (c == 'h')
            return hasClass[2] ? 2 : -1;
        return -1;
    };

    for (int attempt = 0; attempt < 48; ++attempt)
    {
        // Every attempt begins from the base again, so rejected changes do not add up.
        work = base;
        const int n = len < 16 ? 4 : (chance (rng, 0.4f) ? 8 : 4);
        // A 32-step pattern with an eight-step tail starts at 24. With three steps and n = 4 the
        // start is 0 and just the first three template characters are used.
        const int start = juce::jmax (len - n, 0);
        const char* tmpl = n == 8 ? (slice ? sliceFills8 : plainFills8)[rng.nextInt (6)]
                                  : (slice ? sliceFills4 : plainFills4)[rng.nextInt (8)];
        int ratchetStep = -1;
        if (! slice && chance (rng, 0.4f))
        {
            // Keeps the chosen step inside the pattern: for three steps m is 3, not 4. If the
            // template has a rest there, no ratchet appears.
            const int m = juce::jmax (1, len - n < 1 ? len : n);
            ratchetStep = start + rng.nextInt (m);
        }

        for (int i = start; i < len && i - start < n; ++i)
        {
            const char c = tmpl[i - start];
            auto& d = work[(size_t) i];
            const int cls = slice ? classOfChar (c) : -1;
            const bool hit = slice ? cls >= 0 : c == 'x';
            if (! hit)
            {
                d.active = false;
                continue;
            }
            // Tested before the step is switched on, so steps that were already active keep their
            // velocities and new ones get 127.
            if (! d.active)
                d.velocity[0] = d.velocity[1] = d.velocity[2] = 127.0f;
            d.active = true;
            if (i == ratchetStep)
                d.ratchet = 2 + topBit (rng);
            else if (slice)
                d.ratchet = 1;
            d.gateSteps = 1;
            if (slice)
            {
                // The last argument is true for kick and snare letters and false for hats. A
                // negative result leaves the slice lock as it was.
                const int s = nearestSliceOfClass (t, i, cls, c != 'h');
                if (s >= 0)
                    d.lock (StepLockKind::slice) = (float) s;
            }
        }

        if (len >= 16 && rng.nextBool())
        {
            const char* mid = (slice ? sliceFills4 : plainFills4)[rng.nextInt (8)];
            // The four steps before the middle: 12 to 15 of 32, or 6 to 9 of 20. The length test
            // above keeps the first index at 4 or more.
            for (int i = len / 2 - 4; i <= len / 2 - 1; ++i)
            {
                if (isProtected (i))
                    continue;
                const char c = mid[i - (len / 2 - 4)];
                const int cls = slice ? classOfChar (c) : -1;
                const bool hit = slice ? cls >= 0 : c == 'x';
                if (! hit)
                {
                    work[(size_t) i].active = false;
                    continue;
                }
                switchOnPlain (i);
                if (slice)
                {
                    const int s = nearestSliceOfClass (t, i, cls, c != 'h');
                    if (s >= 0)
                        work[(size_t) i].lock (StepLockKind::slice) = (float) s;
                }
            }
        }

        if (start > 2)
        {
            // Scales the number of small changes to the part before the tail. With start 28 a draw
            // of 3 gives 3 changes and a draw of 7 gives 8; a short part still gets one.
            const int count = juce::jmax (1, (int) std::lround ((rng.nextInt (5) + 3) * start / 26.0));
            for (int e = 0; e < count; ++e)
            {
                // From 1 to start - 1, so neither step 0 nor the finished tail is altered. The
                // start > 2 test guarantees at least two choices.
                const int col = 1 + rng.nextInt (start - 1);
                if (isProtected (col))
                    continue;
                // One draw decides for an active step: below 0.3 it goes off, below 0.6 it moves
                // to a neighbour, otherwise a slice step changes its slice. An inactive step
                // ignores the draw and may be switched on.
                const float D = rng.nextFloat();
                auto& d = work[(size_t) col];
                if (d.active && D < 0.3f)
                {
                    d.active = false;
                }
                else if (d.active && D < 0.6f)
                {
                    const int col2 = col + (rng.nextBool() ? 1 : -1);
                    // A blocked move uses up its turn, so fewer changes than count may take place.
                    if (col2 <= 0 || col2 >= start || work[(size_t) col2].active || isProtected (col2))
                        continue;
                    // The shared shuffle and feedback locks belong to the column, not the step.
                    const float shuffle = work[(size_t) col2].shuffleLock, feedback = work[(size_t) col2].feedbackLock;
                    work[(size_t) col2] = d;
                    work[(size_t) col2].shuffleLock = shuffle;
                    work[(size_t) col2].feedbackLock = feedback;
                    work[(size_t) col].active = false;
                }
                else if (d.active)
                {
                    if (! slice)
                        continue;
                    const int cur = sliceIndexOfLock (d.lock (StepLockKind::slice));
                    const int cls = classOfSlice (cur);
                    // Candidates share the present slice's class, so the hit changes its sound but
                    // keeps its role. With no other such slice the step stays as it is.
                    std::vector<int> others;
                    for (int s = 0; s < (int) classes.size(); ++s)
                        if (s != cur && classes[(size_t) s] == cls)
                            others.push_back (s);
                    if (! others.empty())
                        d.lock (StepLockKind::slice) = (float) others[(size_t) rng.nextInt ((int) others.size())];
                }
                else if (! slice)
                {
                    switchOnPlain (col);
                }
                else
                {
                    // New hits favour class 2, falling back to 1 and then 0. If no slice is found,
                    // the step stays off.
                    const int cls = chance (rng, 0.6f) ? (hasClass[2] ? 2 : (hasClass[1] ? 1 : 0))
                                                       : (hasClass[1] ? 1 : 0);
                    const int s = nearestSliceOfClass (t, col, cls, false);
                    if (s >= 0)
                    {
                        switchOnPlain (col);
                        work[(size_t) col].lock (StepLockKind::slice) = (float) s;
                    }
                }
            }
        }

        result = ZembritProcessor::formatPatternSteps (work, len);
        if (result != baseKey && ! isAmong (recent, result))
            break;
    }

    // Only the chosen fill reaches the model the audio thread reads.
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        p->writeStep (t, i, work[(size_t) i]);
    // The fill takes the length of its base, even if the length was changed while the fill was
    // showing.
    p->setPatternLength (t, len);
    rememberThrow (recent, result);
    if (slice)
        autoMapped[(size_t) t] = false;

    // The display is refreshed after steps and length are both written, so it never shows a
    // half-written fill.
    pushStepGridPattern();
    stepGrid.setNumSteps (len);
    refreshLockMarks();
    refreshStepLocks();
    refreshLockDots();
    refreshTrackPage();
}

//==============================================================================
std::array<ZembritEditor::GrooveStep, 32> ZembritEditor::generateGroove (juce::Random& rng, int len,
                                                                        const std::array<bool, 3>& hasClass)
{
    // One character per step, 16 per bar, a dot being a rest. The lines may overlap while they are
    // built; the final loop settles which one sounds.
    char K[33], S[33], H[33];
    const auto& preset = beatPresets[rng.nextInt (23)];
    const char* hats = hatLines[rng.nextInt (8)];
    for (int i = 0; i < 16; ++i)
    {
        K[i] = preset.kick[i];
        S[i] = preset.snare[i];
        H[i] = hats[i];
    }

    // Starts at 1, so the bar's opening kick stays in place.
    if (chance (rng, 0.35f))
        shiftKick (rng, K, S, 1, 15);

    // Adds a weak kick on the last step of either half of the bar, if both lines are free there.
    if (chance (rng, 0.25f))
    {
        const int p = rng.nextBool() ? 15 : 7;
        if (K[p] == '.' && S[p] == '.')
            K[p] = 'p';
    }

    // Half the grooves get no added soft snares; the others use a chance of 0.15 to 0.4 per free
    // odd step.
    const float w = chance (rng, 0.5f) ? 0.0f : 0.15f + 0.25f * rng.nextFloat();
    if (w > 0.0f)
        for (int j = 1; j < 16; j += 2)
            if (K[j] == '.' && S[j] == '.' && S[(j + 1) % 16] != 'x' && chance (rng, w))
                S[j] = 'g';

    const bool late = chance (rng, 0.5f);
    // A 16-step pattern has no second bar to choose, and then no bit is drawn either.
    const bool bar2 = len == 16 ? false : topBit (rng) != 0;

    // Copied after the first bar's changes, so both bars share them and the second differs only by
    // what follows.
    for (int i = 0; i < 16; ++i)
    {
        K[16 + i] = K[i];
        S[16 + i] = S[i];
        H[16 + i] = H[i];
    }

    if (len != 16)
    {
        const float x = rng.nextFloat();
        // 45 percent get a new ending, 35 percent a shifted kick in the second bar and 20 percent
        // repeat the first bar here.
        if (x < 0.45f)
        {
            const char* e = secondBarEndings[rng.nextInt (6)];
            for (int k = 0; k < 4; ++k)
            {
                // The ending owns the last four steps: old snares go, and kicks are removed
                // wherever it has a hit, since a kick would otherwise win.
                S[28 + k] = e[k];
                if (e[k] != '.')
                    K[28 + k] = '.';
            }
            // Matters for endings that begin with a rest: a free step 28 gets a kick in half the
            // cases. For the others the kick is already gone.
            if (rng.nextBool())
                K[28] = e[0] == '.' ? 'x' : '.';
        }
        else if (x < 0.8f)
        {
            shiftKick (rng, K, S, 17, 31);
        }
    }

    if (late)
    {
        const int b = bar2 ? 16 : 0;
        const int p = chance (rng, 0.3f) ? b + 4 : b + 12;
        // Moves one snare two steps later, but only in a bar with full snares on both usual steps,
        // and not onto a kick. In the second bar p = 28 puts the snare on 30 and clears a soft hit
        // on 31. Lines with their snare on step 8 alone are left as they are.
        if (S[b + 4] == 'x' && S[b + 12] == 'x' && K[p + 2] == '.')
        {
            S[p + 2] = 'x';
            S[p] = '.';
            if (S[p + 3] == 'g')
                S[p + 3] = '.';
        }
    }

    const int snareClass = hasClass[1] ? 1 : (hasClass[2] ? 2 : -1);
    std::array<GrooveStep, 32> groove {};
    for (int i = 0; i < 32; ++i)
    {
        auto& g = groove[(size_t) i];
        // Kick beats snare, and snare beats hat, as a step plays one slice. If the track lacks the
        // class, the step falls through to the next line, so a hat may sound where the kick would
        // have been.
        if (K[i] != '.' && hasClass[0])
        {
            g.sliceClass = 0;
            g.strong = K[i] == 'x';
        }
        else if (S[i] == 'x' && snareClass >= 0)
        {
            g.sliceClass = snareClass;
            g.strong = true;
        }
        else if (S[i] == 'g' && hasClass[2])
        {
            g.sliceClass = 2;
        }
        else if (H[i] != '.' && hasClass[2])
        {
            g.sliceClass = 2;
        }
        // All hits get full velocity; strong and soft differ just in the flag passed on to the
        // choice of slice.
        if (g.sliceClass >= 0)
            g.velocity = 127.0f;
    }
    return groove;
}

void ZembritEditor::randomiseSliceGroove()
{
    auto* p = findProcessor();
    const int t = p->selectedSlot();
    std::array<bool, 3> hasClass {};
    for (int c : sliceClasses (t))
        if (juce::isPositiveAndBelow (c, 3))
            hasClass[(size_t) c] = true;
    // Returns before any draw, so a track without usable classes keeps its steps and its history.
    if (! hasClass[0] && ! hasClass[1] && ! hasClass[2])
        return;
    const int len = p->getPatternLength (t);

    auto& rng = diceRandom();
    auto& recent = recentGrooves[(size_t) t];
    std::array<GrooveStep, 32> groove {};
    juce::String key;
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        groove = generateGroove (rng, len, hasClass);
        key = {};
        // Records the class per step and not the slice, so the same rhythm played with other
        // slices counts as a repeat.
        for (const auto& g : groove)
            key << (g.sliceClass < 0 ? juce::String (".") : juce::String (g.sliceClass));
        if (! isAmong (recent, key))
            break;
    }
    rememberThrow (recent, key);

    // Steps beyond the pattern length are left alone, though the groove is always made for 32.
    for (int i = 0; i < juce::jmin (len, 32); ++i)
    {
        const auto& g = groove[(size_t) i];
        const int s = g.sliceClass >= 0 ? nearestSliceOfClass (t, i, g.sliceClass, g.strong) : -1;
        // Read, changed and written back, so other locks survive. A step that becomes silent loses
        // just its active flag and keeps the rest.
        auto d = p->readStep (t, i);
        d.active = s >= 0;
        if (d.active)
        {
            d.velocity[0] = d.velocity[1] = d.velocity[2] = g.velocity;
            d.ratchet = g.ratchet;
            d.gateSteps = 1;
            d.lock (StepLockKind::slice) = (float) s;
        }
        p->writeStep (t, i, d);
    }

    autoMapped[(size_t) t] = false;
    const bool fill = p->isFillOn (t);
    actionBarFill = fill;
    midiActionBar.fillOn = fill;
    midiActionBar.repaint();
    pushStepGridPattern();
    refreshLockMarks();
    refreshLockDots();
    refreshTrackPage();
}
