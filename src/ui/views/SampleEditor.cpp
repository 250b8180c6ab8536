/*
 * Draws a sample's waveform with its gain shape, slices, loop, trims and playhead, and converts
 * between screen positions and sample positions. Setters compare with the stored value and repaint
 * only on a change, while a frame callback follows the playhead. Peaks are rebuilt from peakSource
 * on resize, whereas lengths and times come from shownBuffer scaled by the display stretch. A
 * paint takes one GainContext snapshot of the shared slice and envelope records, gathers one entry
 * per bar from it, then draws the layers back to front. Positions are fractions from 0 to 1, and
 * the reversed flag mirrors them between sample order and screen order.
 */
#include "ui/views/SampleEditor.h"

#include "core/NumberText.h"
#include "engine/SlotVoice.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/views/SamplePeakCache.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int flashMs = 6000;

bool finite (float v) noexcept { return std::isfinite (v); }

} // namespace

//==============================================================================
juce::String formatMilliseconds (double ms)
{
    // A NaN or infinite time is shown as "0 ms", since llround has no defined result for it.
    if (! std::isfinite (ms))
        ms = 0.0;
    // The unit is chosen before rounding, so 999.6 reads "1000 ms" while 1000.0 goes to the
    // seconds branch.
    if (ms < 1000.0)
        return juce::String ((juce::int64) std::llround (ms)) + " ms";
    return zembrit::fixedDecimals (ms / 1000.0, 2) + " s";
}

// Gain of an end fade with `remaining` samples left: 1 until the fade begins, then half a cosine
// down to 0. With a fade of 100 samples, 50 left gives 0.5 and 25 left about 0.15. A negative
// remainder counts as 0, and a fade of zero length gives 1 throughout.
double raisedCosineFade (double remaining, double fadeLength)
{
    if (fadeLength <= 0.0 || remaining >= fadeLength)
        return 1.0;
    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * std::max (remaining / fadeLength, 0.0));
}

std::vector<float> copySlicePoints (const SlotSlices& s)
{
    // The count is loaded once and clamped, so the vector's size and the loop agree and stay
    // inside the positions array even if the shared count changes meanwhile. The result holds at
    // least one point.
    const int count = juce::jlimit (1, SlotSlices::maxSlices, (int) s.count.load());
    std::vector<float> points ((size_t) count);
    for (int i = 0; i < count; ++i)
        points[(size_t) i] = s.positions[i].load();
    return points;
}

// Splits the values into a loud and a quiet group by two-means clustering on their logarithms and
// returns the geometric mean of the two centres, limited to low..high. For 0.1, 0.1 and 0.4 the
// centres are 0.1 and 0.4, so the threshold is 0.2. The fallback is returned as given, without the
// limit, when there are fewer than three values or no clear split.
float twoMeansThreshold (const std::vector<float>& values, float fallback, float low, float high)
{
    if (values.size() < 3)
        return fallback;
    std::vector<double> logs;
    logs.reserve (values.size());
    // Zero, negative and non-finite values are raised to 0.0001 so that each logarithm is finite.
    for (float v : values)
        logs.push_back (std::log (std::max ((double) (std::isfinite (v) ? v : 0.0f), 0.0001)));

    // Starting from the two extremes puts the centres as far apart as the data allows. When all
    // values are equal the centres coincide, everything falls into the lower group, and the empty
    // upper group leads to the fallback.
    double upper = *std::max_element (logs.begin(), logs.end());
    double lower = *std::min_element (logs.begin(), logs.end());
    for (int pass = 0; pass < 20; ++pass)
    {
        double upperSum = 0.0, lowerSum = 0.0;
        int upperCount = 0, lowerCount = 0;
        for (double v : logs)
        {
            // A value exactly midway between the centres goes to the lower group.
            if (std::abs (v - upper) < std::abs (v - lower))
            {
                upperSum += v;
                ++upperCount;
            }
            else
            {
                lowerSum += v;
                ++lowerCount;
            }
        }
        if (upperCount == 0 || lowerCount == 0)
            return fallback;
        upper = upperSum / upperCount;
        lower = lowerSum / lowerCount;
    }
    // A difference of logarithms is a ratio: the centres must differ by a factor of at least 2.5
    // to count as two groups. Halving the sum of the logarithms then gives the geometric mean.
    if (upper - lower >= std::log (2.5))
        return (float) juce::jlimit ((double) low, (double) high, std::exp ((upper + lower) * 0.5));
    return fallback;
}

//==============================================================================
SampleEditor::SampleEditor()
    : frameFollower (this, [this] { sampleEditorFollowPlayhead(); })
{
}

SampleEditor::~SampleEditor()
{
    // Stopped before the members go, so that timerCallback cannot run on a view that is being
    // destroyed.
    stopTimer();
}

void SampleEditor::setResynthAmount (float amount)
{
    if (amount == resynthAmount)
        return;
    resynthAmount = amount;
    repaint();
}

void SampleEditor::setShownEnvelope (int which)
{
    // Choosing the envelope already shown still goes through while pointsFull is set, because the
    // choice also clears that flag.
    if (which == shownEnvelope && ! pointsFull)
        return;
    shownEnvelope = which;
    pointsFull = false;
    repaint();
}

void SampleEditor::setSensLine (float level, float visibility)
{
    if (level == sensLevel && visibility == sensVisible)
        return;
    sensLevel = level;
    sensVisible = visibility;
    repaint();
}

// While the hint is shown, paint draws nothing else, neither a card nor the waveform.
void SampleEditor::setDropHint (bool shown, const juce::String& text)
{
    if (shown == dropHintShown && text == dropHintText)
        return;
    dropHintShown = shown;
    dropHintText = text;
    repaint();
}

// Has no test for equal text, unlike the setters: repeating a message starts its six seconds
// again. The title must not be empty, because paint shows the card only when the first line has
// text.
void SampleEditor::flashMessage (const juce::String& title, const juce::String& sentence, const juce::String& detail)
{
    flashLines[0] = title;
    flashLines[1] = sentence;
    flashLines[2] = detail;
    flashStartedMs = clock->nowMs();
    startTimer (flashMs);
    repaint();
}

// The title matters even with `shown` false: paint uses it in place of "NO SAMPLE" when there is
// no waveform to draw.
void SampleEditor::setStatus (const juce::String& title, const juce::String& sentence, const juce::String& detail, bool shown)
{
    if (title == statusLines[0] && sentence == statusLines[1] && detail == statusLines[2] && shown == statusShown)
        return;
    statusLines[0] = title;
    statusLines[1] = sentence;
    statusLines[2] = detail;
    statusShown = shown;
    repaint();
}

void SampleEditor::timerCallback()
{
    // The card lasts six seconds on the view's clock from the last message; a timer that
    // comes early against that clock waits out the rest.
    const double left = flashMs - (clock->nowMs() - flashStartedMs);
    // Half a millisecond of tolerance avoids another round for a rounding remainder. With 5990 ms
    // gone on the view's clock, 10 ms are left and the timer is started again for 10.
    if (left > 0.5)
    {
        startTimer (std::max (1, (int) std::ceil (left)));
        return;
    }
    // The timer repeats until it is stopped. Clearing the title then lets paint fall through to
    // the status card or the waveform.
    stopTimer();
    for (auto& line : flashLines)
        line.clear();
    repaint();
}

// Moves the glow of both trim handles towards its target and returns whether either one moved. A
// dragged handle is lit; hovering counts only while neither is dragged.
bool SampleEditor::tick (float seconds)
{
    bool moved = false;
    for (int k = 0; k < 2; ++k)
    {
        const bool lit = dragTrimHandle == k || (dragTrimHandle < 0 && hoverTrimHandle == k);
        // The call stands before `|| moved` on purpose: the other way round, short-circuiting
        // would skip the second handle whenever the first had moved.
        moved = smoothTowards (trimGlow[k], lit ? 1.0f : 0.0f, seconds, hoverRiseTime, hoverFallTime) || moved;
    }
    if (moved)
        repaint();
    return moved;
}

void SampleEditor::sampleEditorFollowPlayhead()
{
    // Without a callback the position is -1, which lies outside 0..1 and so hides the playhead.
    const float x = getPlayPosition ? getPlayPosition() : -1.0f;
    // A difference involving NaN compares false, so the second test is needed to notice a change
    // between a finite and a non-finite position.
    if (std::abs (x - lastPlayPos) > 0.00001f || (finite (x) != finite (lastPlayPos)))
    {
        lastPlayPos = x;
        repaint();
    }
}

//==============================================================================
int SampleEditor::scaledLength() const
{
    // Zero stands for no buffer; a present buffer gives at least 1, so callers can divide by the
    // length once the buffer is known. 1000 samples at a stretch of 1.5 give 1500, and an unusable
    // stretch counts as 1.
    if (shownBuffer == nullptr)
        return 0;
    const double stretch = finite (displayStretch) && displayStretch > 0.0f ? displayStretch : 1.0;
    const double n = std::round ((double) shownBuffer->numSamples * stretch);
    return (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), n);
}

void SampleEditor::rebuildPeaks()
{
    // Cleared before the source is tested, so that losing the source leaves empty peaks, which
    // paint treats as having no sample.
    peakMin.clear();
    peakMax.clear();
    if (peakSource == nullptr)
        return;
    PeakCacheRequest request;
    request.width = getWidth();
    request.viewWidth = viewWidth;
    request.displayStretch = displayStretch;
    request.keepTransients = resynthOn;
    request.sampleRate = peakSource->sampleRate;
    // The smaller of the two counts keeps the reader inside the audio actually held.
    buildPeakCache (peakSource->audio, std::min (peakSource->numSamples, peakSource->audio.getNumSamples()),
                    request, peakMin, peakMax);
}

void SampleEditor::resized()
{
    // The peak request includes the view's width, so peaks made for the old width no longer fit.
    rebuildPeaks();
}

//==============================================================================
float SampleEditor::xOfView (float v) const
{
    // The view spans the width less a margin of 6 units on either side. At width 412 with
    // viewStart 0.25 and viewWidth 0.5, position 0.5 lands at 206. The result is not limited, so
    // positions scrolled out of view fall outside the component.
    return (v - viewStart) / viewWidth * ((float) getWidth() - 12.0f) + 6.0f;
}

// Inverse of xOfView, but limited to 0..1. A component exactly 12 units wide divides by zero; the
// finite test turns that into 0.
float SampleEditor::viewPosAt (float x) const
{
    const float v = (x - 6.0f) / ((float) getWidth() - 12.0f) * viewWidth + viewStart;
    return finite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

float SampleEditor::samplePosAt (float x) const
{
    // The sample fills only the first contentFraction of the view's 0..1 range. With a fraction of
    // 0.5, view position 0.25 is the middle of the sample, and anything past 0.5 is held at its
    // end.
    const float v = viewPosAt (x) / contentFraction;
    return finite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

// The wave area runs from y = 16 down to this line, which leaves more room when the slice row is
// shown. At height 112 without the row the bottom is 100, the centre 58 and the half height 42.
float SampleEditor::waveBottom() const { return (float) getHeight() - (showSliceRow ? 16.0f : 12.0f); }
float SampleEditor::waveCentreY() const { return (waveBottom() + 16.0f) * 0.5f; }
float SampleEditor::waveHalfHeight() const { return (waveBottom() - 16.0f) * 0.5f; }

float SampleEditor::envValueAtY (float y) const
{
    // The pitch envelope is bipolar around the centre line; the others run from 0 at the bottom to
    // 1 at the top. In a wave area from 16 to 100, y = 37 means 0.5 for pitch and 0.75 otherwise.
    if (shownEnvelope == 1)
        return juce::jlimit (-1.0f, 1.0f, (waveCentreY() - y) / waveHalfHeight());
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - 16.0f) / (waveBottom() - 16.0f));
}

int SampleEditor::sliceCount() const
{
    // Zero means there is no slice mode; with slices attached the count is at least 1, whatever
    // the shared record says.
    return slices == nullptr ? 0 : juce::jlimit (1, SlotSlices::maxSlices, (int) slices->count.load());
}

float SampleEditor::sliceStartOf (int i) const
{
    // The first slice starts at 0 regardless of the stored positions[0]; makeGainContext follows
    // the same rule.
    if (slices == nullptr || i <= 0 || i >= SlotSlices::maxSlices)
        return 0.0f;
    return slices->positions[i].load();
}

float SampleEditor::sliceEnd (int i) const
{
    return i + 1 < sliceCount() ? sliceStartOf (i + 1) : 1.0f;
}

float SampleEditor::fadeHandleX (int i, int which) const
{
    // Computed before the range test because these edges are also the fallback. Fades are
    // fractions of the slice's width: for a slice from 100 to 200, a fade-in of 0.25 puts its
    // handle at 125 and a fade-out of 0.1 puts its handle at 190.
    const float sx = xOfView (sliceStartOf (i)), ex = xOfView (sliceEnd (i));
    if (slices == nullptr || i < 0 || i >= SlotSlices::maxSlices)
        return which == 0 ? sx : ex;
    return which == 0 ? sx + (ex - sx) * slices->fadeIn[i].load() : ex - (ex - sx) * slices->fadeOut[i].load();
}

// The result can be null, either because another view than amplitude or pitch is chosen or because
// that envelope is not attached.
SlotEnvelope* SampleEditor::envelopeShown() const
{
    return shownEnvelope == 0 ? ampEnvelope : shownEnvelope == 1 ? pitchEnvelope : nullptr;
}

// Trims are stored in sample order but drawn in screen order. Reversed, a trim of 0.1 to 0.7 shows
// its left handle at 0.3 and its right one at 0.9, and toParameterHandle swaps the indices to
// match.
float SampleEditor::leftTrimPoint() const { return reversed ? 1.0f - trimEnd : trimStart; }
float SampleEditor::rightTrimPoint() const { return reversed ? 1.0f - trimStart : trimEnd; }
int SampleEditor::toParameterHandle (int screenHandle) const { return reversed ? 1 - screenHandle : screenHandle; }

juce::Colour SampleEditor::rowColour (int slice) const
{
    const int row = juce::isPositiveAndBelow (slice, (int) sliceRows.size()) ? sliceRows[(size_t) slice] : -1;
    return row == 0 ? sandColour() : row == 1 ? amberColour() : accentColour();
}

//==============================================================================
// The gain shape. Every curve is the voice's own (engine/SlotVoice.h), so the picture cannot
// drift from what plays; the context reads the shared records once per paint.
struct SampleEditor::GainContext
{
    double len = 0.0, rate = 44100.0;
    int count = 0;                          // slices; 0 without slice mode
    double starts[SlotSlices::maxSlices] {};   // len x start
    double rounded[SlotSlices::maxSlices] {};  // the same, rounded to a sample
    double fadeIn[SlotSlices::maxSlices] {}, fadeOut[SlotSlices::maxSlices] {};
    int attackSlice = -1;
    double attackShown = 0.0, attackBase = 0.0;   // in samples
    double decayShown = 1.0, decayBase = 1.0;     // the 0..1 values
    double tauShown = 0.0, tauBase = 0.0;         // decay time constants in samples
    double trimFrom = 0.0, trimTo = 0.0;          // in screen direction
    bool loopShown = false;
    bool envelope = false;
    VoiceEnvelope ampCopy { 1.0f };
    double contentFraction = 1.0;
};

SampleEditor::GainContext SampleEditor::makeGainContext() const
{
    GainContext c;
    const int len = scaledLength();
    c.len = len;
    // The context then keeps a length of 0, for which gainAt returns silence. Past this point
    // shownBuffer is known to be non-null.
    if (len <= 0)
        return c;
    c.rate = shownBuffer->sampleRate > 0.0 ? shownBuffer->sampleRate : 44100.0;
    c.attackShown = attackLengthSamples (attackShown, c.rate);
    c.attackBase = attackLengthSamples (attackBase, c.rate);
    c.decayShown = decayShown;
    c.decayBase = decayBase;
    c.tauShown = decayTimeConstant (decayShown, c.rate);
    c.tauBase = decayTimeConstant (decayBase, c.rate);
    c.attackSlice = attackSlice;
    c.loopShown = loopShown;
    c.contentFraction = contentFraction;

    c.count = sliceCount();
    for (int i = 0; i < c.count; ++i)
    {
        const double start = i == 0 ? 0.0 : (double) slices->positions[i].load();
        c.starts[i] = (double) len * start;
        c.rounded[i] = std::round (c.starts[i]);
        const double in = juce::jlimit (0.0, 1.0, (double) slices->fadeIn[i].load());
        c.fadeIn[i] = in;
        // The fade-out gets at most what the fade-in leaves, so the two cannot overlap: 0.7 and
        // 0.5 become 0.7 and 0.3.
        c.fadeOut[i] = juce::jlimit (0.0, 1.0 - in, (double) slices->fadeOut[i].load());
    }
    if (c.count == 0)
    {
        // Trims apply only without slices. Reversal mirrors the range about the length, so its end
        // becomes the start on screen.
        const auto range = trimRange (len, trimStart, trimEnd);
        c.trimFrom = reversed ? len - range.end : range.start;
        c.trimTo = reversed ? len - range.start : range.end;
    }

    // The flag follows copySlotEnvelope's result, so gainAt evaluates the copy only when that call
    // reported success.
    if (ampEnvelope != nullptr && ampEnvelope->enabled.load())
        c.envelope = copySlotEnvelope (c.ampCopy, *ampEnvelope, 1.0f);
    return c;
}

// Gain of one column as a product of slice fades, attack, envelope, decay and end fade. The column
// is judged at its centre: column 0 of 100 over 1000 samples stands for sample 5. Pass the same
// context for all columns of one paint, so that they agree with each other.
float SampleEditor::gainAt (const GainContext& c, int a, int columns)
{
    if (c.len <= 0.0 || columns <= 0)
        return 0.0f;
    const double e = (a + 0.5) * c.len / columns;

    double from, to, g = 1.0, attack = c.attackShown, decay = c.decayShown, tau = c.tauShown;
    if (c.count > 0)
    {
        // Keeps the last slice whose rounded start is not after e, so of several slices starting
        // on the same sample the later one wins.
        int l = 0;
        for (int i = 1; i < c.count; ++i)
            if (c.rounded[i] <= e)
                l = i;
        from = c.rounded[l];
        to = l + 1 < c.count ? c.rounded[l + 1] : c.len;
        // With an attackSlice chosen, the shown attack and decay apply to that slice alone and the
        // others use the base values. A negative attackSlice applies the shown values to all.
        if (c.attackSlice >= 0 && l != c.attackSlice)
        {
            attack = c.attackBase;
            decay = c.decayBase;
            tau = c.tauBase;
        }
        // The fades are measured from the unrounded edges, while the slice's audible range above
        // uses the rounded ones.
        const double S = c.starts[l], E = l + 1 < c.count ? c.starts[l + 1] : c.len;
        const double fin = c.fadeIn[l] * (E - S), fout = c.fadeOut[l] * (E - S);
        if (fin > 0.0)
            g *= sliceFadeGain (e - S, fin);
        if (fout > 0.0)
            g *= sliceFadeGain (E - e, fout);
    }
    else
    {
        from = c.trimFrom;
        to = c.trimTo;
    }
    // The end is exclusive. Writing the gain test as a negated comparison also catches NaN.
    if (e < from || e >= to || ! (g > 0.0))
        return 0.0f;

    double envelope = 1.0;
    if (c.envelope)
    {
        int cursor = 1;
        // Dividing by contentFraction turns the view position into a position within the sample.
        // The cursor starts afresh because a column may be asked for on its own.
        envelope = envelopeValueAt (c.ampCopy, (a + 0.5) / columns / c.contentFraction, cursor);
    }
    double gain = voiceAttackGain (e - from, attack) * std::max (envelope, 0.0);
    if (tau > 0.0)
    {
        // Decay below 0.0003, reached after about 8.1 time constants, is cut to exact silence. A
        // time constant of 0 skips the decay altogether.
        const double d = std::exp (-(e - from) / tau);
        gain = d < 0.0003 ? 0.0 : gain * d;
    }
    // A loop does not run out at `to`, so the closing fade is left out while one is shown.
    if (! c.loopShown)
        gain *= raisedCosineFade (to - e, decayFadeLength (decay, to - from));
    gain *= g;
    return std::isfinite (gain) ? (float) gain : 0.0f;
}

float SampleEditor::gainAtColumn (int a, int columns) const
{
    // Builds a whole context for a single column; a caller that needs many columns should build
    // one and use gainAt, as paintWaveform does.
    return gainAt (makeGainContext(), a, columns);
}

//==============================================================================
SampleEditor::Highlight SampleEditor::highlight() const
{
    Highlight h;
    if (slices == nullptr)
        return h;
    const int count = sliceCount();
    // A sounding range comes before a picked slice and the playhead, but gives way to a step's
    // slice. It sets the range without choosing a slice index.
    if (stepSlice < 0 && soundingStart >= 0.0f)
    {
        h.hasRange = true;
        h.from = soundingStart;
        h.to = soundingEnd;
        h.colour = amberColour();
        return h;
    }

    // The order of the tests is the priority. Selected steps without a slice of their own suppress
    // both the picked slice and the one under the playhead.
    int hl = -1;
    if (stepSlice >= 0)
        hl = stepSlice;
    else if (stepsSelected)
        hl = -1;
    else if (pickedSlice >= 0 && pickedSlice < count)
        hl = pickedSlice;
    else if (lastPlayPos >= 0.0f && lastPlayPos <= 1.0f)
    {
        // 64 samples back, so that a slice that has only just begun does not light up early.
        const float t = std::max (0.0f, lastPlayPos - 64.0f / (float) std::max (1, scaledLength()));
        // Slice 0 begins at 0, so it holds until a later start is reached.
        hl = 0;
        for (int i = 1; i < count; ++i)
            if (sliceStartOf (i) <= t)
                hl = i;
    }
    h.slice = hl;
    // A step may name a slice beyond the present count; the index is still reported, but no range
    // is lit.
    if (hl >= 0 && hl < count)
    {
        h.hasRange = true;
        h.from = sliceStartOf (hl);
        h.to = sliceEnd (hl);
        h.colour = hl < (int) sliceRows.size() ? rowColour (hl) : amberColour();
    }
    return h;
}

float SampleEditor::loopEmphasis (float s, float t) const
{
    if (! loopShown)
        return 0.0f;
    const float m = ((s + t) * 0.5f) / contentFraction;
    if (loopStart <= m && m < loopEnd)
        return 1.0f;
    const float x = (loopEnd - loopStart) * loopXfade * 0.5f;
    if (! (x > 0.0f))
        return 0.0f;
    if (loopStart - x <= m && m < loopStart)
        return (m - (loopStart - x)) / x;
    if (loopEnd <= m && m < loopEnd + x)
        return 1.0f - (m - loopEnd) / x;
    return 0.0f;
}

//==============================================================================
void SampleEditor::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    if (dropHintShown)
    {
        g.setColour (withAlphaFraction (amberColour(), 0.6f));
        g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 6.0f, 1.0f);
        const auto first = uiFont (10.0f), second = uiFontItalic (10.0f);
        const juce::String lead ("DROP TO ADD TO ");
        const float w1 = textWidth (first, lead) + 1.0f, w2 = textWidth (second, dropHintText) + 2.0f;
        const float x = (W - w1 - w2) * 0.5f;
        g.setColour (amberColour());
        g.setFont (first);
        g.drawText (lead, juce::Rectangle<float> (x, 0.0f, w1, H), juce::Justification::centredLeft, false);
        g.setFont (second);
        g.drawText (dropHintText, juce::Rectangle<float> (x + w1, 0.0f, w2, H), juce::Justification::centredLeft, false);
        return;
    }

    // A flashed message covers the status card, which reappears when the message has timed out.
    if (flashLines[0].isNotEmpty() || statusShown)
    {
        paintCard (g, flashLines[0].isNotEmpty() ? flashLines : statusLines);
        return;
    }

    if (shownBuffer == nullptr || peakMin.empty())
    {
        g.setColour (withAlphaFraction (inkColour(), 0.48f));
        g.setFont (uiFont (10.0f));
        g.drawText (statusLines[0].isNotEmpty() ? statusLines[0] : juce::String ("NO SAMPLE"),
                    getLocalBounds().toFloat(), juce::Justification::centred, false);
        return;
    }

    // Physical pixels per unit, used by the layers to place thin lines on whole device pixels.
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.reduceClipRegion (getLocalBounds());
    paintWaveform (g, scale);
}

// `lines` must point to three strings. Only the last is shortened to fit, so the title and the
// sentence need to be short.
void SampleEditor::paintCard (juce::Graphics& g, const juce::String* lines)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setColour (withAlphaFraction (alertColour(), 0.12f));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);
    g.setColour (withAlphaFraction (alertColour(), 0.55f));
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 6.0f, 1.0f);

    const float Y = (H - 68.0f) * 0.5f;
    g.setColour (alertColour().brighter (0.25f));
    g.setFont (uiFont (12.0f));
    g.drawText (lines[0], juce::Rectangle<float> (8.0f, Y + 9.0f, W - 16.0f, 16.0f), juce::Justification::centred, false);
    g.setColour (inkColour());
    g.setFont (uiFont (10.0f));
    g.drawText (lines[1], juce::Rectangle<float> (8.0f, Y + 28.0f, W - 16.0f, 14.0f), juce::Justification::centred, false);
    const auto small = uiFont (9.0f);
    g.setColour (withAlphaFraction (inkColour(), 0.62f));
    g.setFont (small);
    g.drawText (fitWithEllipsis (small, lines[2], W - 16.0f), juce::Rectangle<float> (8.0f, Y + 45.0f, W - 16.0f, 13.0f),
                juce::Justification::centred, false);
}

void SampleEditor::paintWaveform (juce::Graphics& g, float scale)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const int N = (int) std::min (peakMin.size(), peakMax.size());
    const auto ctx = makeGainContext();
    const auto hl = highlight();
    const float centre = waveCentreY(), h = waveHalfHeight() - 1.0f;
    // Bars sit 2.5 units apart, so a width of 652 gives 256 of them; a very narrow view still gets
    // one.
    const int B = std::max (1, (int) std::floor ((W - 12.0f) / 2.5f));
    const bool sliceMode = slices != nullptr;

    // One pass over the bars gathers what every layer needs of them.
    struct Bar
    {
        float top, bottom, gain;
        bool inTrim;
        juce::Colour colour;
    };
    std::vector<Bar> bars;
    bars.reserve ((size_t) B);

    const auto base = inkColour().interpolatedWith (accentColour().interpolatedWith (inkColour(), 0.12f), resynthAmount);
    const auto loopInk = accentColour().interpolatedWith (inkColour(), 0.3f).interpolatedWith (brightInkColour(), 0.45f);
    // The ends are put in order because the sounding range is taken over as it was given.
    const float hlLo = std::min (hl.from, hl.to), hlHi = std::max (hl.from, hl.to);
    const auto hlInk = hl.colour.interpolatedWith (brightInkColour(), 0.35f);

    for (int i = 0; i < B; ++i)
    {
        const float s = (float) i / (float) B * viewWidth + viewStart;
        // The view can reach past the end of the content, so there may be fewer bars than B; the
        // later loops therefore go by bars.size().
        if (! (s < 1.0f))
            break;
        const float t = (float) (i + 1) / (float) B * viewWidth + viewStart;
        // Peak columns covered by this bar, the end exclusive. With 1024 columns, 256 bars and the
        // full view, bar 10 covers 40 to 43. Zoomed in, a bar can be narrower than a column, and
        // c0 + 1 makes it read one all the same.
        const int c0 = std::min (N - 1, std::max (0, (int) std::floor ((float) N * s)));
        const int c1 = std::min (N, std::max (c0 + 1, (int) std::floor ((float) N * t)));

        float top = -1.0f, bottom = 1.0f, G = 0.0f;
        bool inTrim = sliceMode;
        for (int c = c0; c < c1; ++c)
        {
            // Reversal mirrors only the peaks read; the gain below is already in screen order and
            // takes the unmirrored column.
            const int r = reversed ? N - 1 - c : c;
            // Inverting swaps the extremes as well as their signs: a column from -0.3 to 0.8
            // becomes -0.8 to 0.3.
            const float mx = inverted ? -peakMin[(size_t) r] : peakMax[(size_t) r];
            const float mn = inverted ? -peakMax[(size_t) r] : peakMin[(size_t) r];
            top = std::max (top, mx);
            bottom = std::min (bottom, mn);
            G = std::max (G, gainAt (ctx, c, N));
            if (! inTrim)
            {
                const double e = (c + 0.5) * ctx.len / N;
                inTrim = e >= ctx.trimFrom && e < ctx.trimTo;
            }
        }
        // Silence keeps a thin line around the centre instead of vanishing.
        top = std::max (top, 0.006f);
        bottom = std::min (bottom, -0.006f);

        auto colour = base;
        const float v = loopEmphasis (s, t);
        if (v > 0.0f)
            colour = colour.interpolatedWith (loopInk, v);
        const float middle = (s + t) * 0.5f;
        // The highlight replaces the loop tint instead of mixing with it.
        if (hl.hasRange && hlLo <= middle && middle < hlHi)
            colour = hlInk;
        bars.push_back ({ top, bottom, G, inTrim, colour });
    }

    // 1: slice hover band and highlight.
    if (sliceMode)
        paintSliceHighlight (g, hl, scale);

    // 2: the gain shape.
    if (gainOverlay > 0.0f)
    {
        // The shape starts at the first bar with gain and ends one bar after the last gain above
        // 0.002, so a long, nearly silent tail is left out. Fewer than two bars draw nothing.
        int last = -1, first = -1;
        for (int i = 0; i < (int) bars.size(); ++i)
        {
            if (bars[(size_t) i].gain > 0.0f && first < 0)
                first = i;
            if (first >= 0 && bars[(size_t) i].gain > 0.002f)
                last = i;
        }
        const int end = first < 0 ? -1 : std::min ((int) bars.size() - 1, std::max (last + 1, first));
        if (first >= 0 && end - first + 1 >= 2)
        {
            juce::Path shape;
            auto xAt = [] (int i) { return (float) i * 2.5f + 6.0f + 1.25f; };
            shape.startNewSubPath (xAt (first), centre);
            for (int i = first; i <= end; ++i)
                shape.lineTo (xAt (i), centre - h * bars[(size_t) i].gain);
            // Returns along the mirrored lower edge, so that the path encloses the area between
            // both curves.
            for (int i = end; i >= first; --i)
                shape.lineTo (xAt (i), centre + h * bars[(size_t) i].gain);
            shape.closeSubPath();
            g.setColour (withAlphaFraction (sandColour(), gainOverlay * 0.16f));
            g.fillPath (shape);
        }
    }

    // 3: the bars: outside the trims a faint full-height bar, then the gain-scaled one. They
    // are plain rectangles: a corner of 0.7 units is under two device pixels at any window
    // size, and rounded fills would cost the view three times as much as the bars need.
    if (! sliceMode)
    {
        for (int i = 0; i < (int) bars.size(); ++i)
        {
            const auto& b = bars[(size_t) i];
            if (b.inTrim)
                continue;
            const float y0 = centre - h * b.top, y1 = centre - h * b.bottom;
            g.setColour (withAlphaFraction (b.colour, 0.07f));
            g.fillRect ((float) i * 2.5f + 6.55f, y0, 1.4f, std::max (1.4f, y1 - y0));
        }
    }
    for (int i = 0; i < (int) bars.size(); ++i)
    {
        const auto& b = bars[(size_t) i];
        const float top = b.gain * b.top, bottom = b.gain * b.bottom;
        if (! (b.gain > 0.0f) || ! (top > bottom))
            continue;
        const float y0 = centre - h * top, y1 = centre - h * bottom;
        g.setColour (withAlphaFraction (b.colour, 0.82f));
        // 6.55 is the margin of 6 plus half of the 1.1 units left when a 1.4 wide bar sits in its
        // 2.5 unit slot.
        g.fillRect ((float) i * 2.5f + 6.55f, y0, 1.4f, std::max (1.4f, y1 - y0));
    }

    // 4: loop region; 5: slice markers, sensitivity lines, slice bars and fades.
    if (loopShown)
        paintLoopRegion (g);
    if (sliceMode)
        paintSliceLayers (g, scale);

    // 6: the playhead, one device pixel wide.
    if (lastPlayPos >= 0.0f && lastPlayPos <= 1.0f)
    {
        // The play position is in sample order, so it is mirrored for a reversed picture. Flooring
        // at device resolution keeps the line sharp: at scale 2, x = 100.7 becomes 100.5.
        const float p = reversed ? 1.0f - lastPlayPos : lastPlayPos;
        const float x = std::floor (xOfView (p) * scale) / scale;
        g.setColour (withAlphaFraction (inkColour(), 0.35f));
        g.fillRect (x, 3.0f, 1.0f / scale, H - 6.0f);
    }

    // 7: trim handles; 8: envelope; 9: bottom text row; 10: scroll bar.
    if (! sliceMode)
        paintTrimHandles (g, scale);
    paintEnvelope (g);
    if (showSliceRow && sliceMode)
        paintSliceRow (g);
    else
        paintTrimTimes (g);
    if (viewWidth < 0.999f)
        paintScrollBar (g);
}

void SampleEditor::paintTrimHandles (juce::Graphics& g, float scale)
{
    if (! (handlesAlpha > 0.0f))
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto C = sandColour().interpolatedWith (amberColour().withMultipliedBrightness (lockBreath), lockLit);
    for (int k = 0; k < 2; ++k)
    {
        const float position = k == 0 ? leftTrimPoint() : rightTrimPoint();
        const float px = std::floor (xOfView (position) * scale) / scale;
        // During a drag the dragged handle glows fully and the other not at all; otherwise the
        // glow comes from tick.
        const float glow = dragTrimHandle == k ? 1.0f : dragTrimHandle < 0 ? trimGlow[k] : 0.0f;
        const auto colour = withAlphaFraction (C.brighter (0.3f * glow), 0.75f * handlesAlpha);
        const float h = (0.06f * glow + 0.3f) * H, top = (H - h) * 0.5f;
        // The handles stand just outside the trimmed range, and the limits keep them inside the
        // view when a trim lies at its edge.
        const float x = k == 0 ? std::max (4.0f, px - 3.0f) - 1.0f + 1.0f / scale : std::min (W - 4.0f - 1.0f / scale, px + 3.0f);
        g.setColour (colour);
        g.fillRect (x, top, 1.0f, h);
        if (lockLit > 0.0f)
        {
            // The lock line sits one device pixel away, outside the handle.
            g.setColour (colour.withMultipliedAlpha (lockLit));
            g.fillRect (k == 0 ? x - 2.0f / scale : x + 1.0f + 1.0f / scale, top, 1.0f / scale, h);
        }
    }
}

void SampleEditor::paintTrimTimes (juce::Graphics& g)
{
    if (slices != nullptr || ! (handlesAlpha > 0.0f) || shownBuffer == nullptr)
        return;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto font = uiFont (9.0f);
    // The length includes the display stretch, so the times describe the stretched sound. 88200
    // samples at 44100 Hz with the left trim at 0.25 read "500 ms".
    const double len = scaledLength(), rate = shownBuffer->sampleRate > 0.0 ? shownBuffer->sampleRate : 44100.0;
    const float left = leftTrimPoint(), right = rightTrimPoint();
    auto named = [this] (int k) { return dragTrimHandle == k || (dragTrimHandle < 0 && hoverTrimHandle == k); };
    const auto leftText = juce::String (named (0) ? "START " : "") + formatMilliseconds (len * left * 1000.0 / rate);
    const auto rightText = juce::String (named (1) ? "END " : "") + formatMilliseconds (len * right * 1000.0 / rate);
    const float wl = textWidth (font, leftText) + 1.0f, wr = textWidth (font, rightText) + 1.0f;
    const float xl = xOfView (left), xr = xOfView (right);

    float lx = xl + 4.0f, rx = xr - 4.0f - wr;
    // The texts sit inside the trims while both fit; otherwise each moves outside if there is
    // room. With trims at 100 and 150 and texts 40 wide, they move from 104 and 106 to 56 and 154.
    if (lx + wl + 4.0f > rx)
    {
        if (xl - 4.0f - wl >= 0.0f)
            lx = xl - 4.0f - wl;
        if (xr + 4.0f + wr <= W)
            rx = xr + 4.0f;
    }
    // The inner maximum keeps the upper limit from falling below 0 when a text is wider than the
    // view.
    lx = juce::jlimit (0.0f, std::max (0.0f, W - wl), lx);
    rx = juce::jlimit (0.0f, std::max (0.0f, W - wr), rx);

    const auto C = sandColour().interpolatedWith (amberColour().withMultipliedBrightness (lockBreath), lockLit);
    g.setFont (font);
    g.setColour (withAlphaFraction (dragTrimHandle == 0 ? C.brighter (0.3f) : C, 0.75f * handlesAlpha));
    g.drawText (leftText, juce::Rectangle<float> (lx, H - 13.0f, wl, 11.0f), juce::Justification::centredLeft, false);
    g.setColour (withAlphaFraction (dragTrimHandle == 1 ? C.brighter (0.3f) : C, 0.75f * handlesAlpha));
    g.drawText (rightText, juce::Rectangle<float> (rx, H - 13.0f, wr, 11.0f), juce::Justification::centredLeft, false);
}

void SampleEditor::paintScrollBar (juce::Graphics& g)
{
    const float W = (float) getWidth();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 15));
    g.fillRoundedRectangle (6.0f, 0.0f, W - 12.0f, 2.0f, 1.0f);
    const bool active = scrollDragging || scrollHover;
    g.setColour (withAlphaFraction (juce::Colours::white, active ? 0.5f : 0.28f));
    // The thumb mirrors the visible part: at width 412, a viewStart of 0.5 and a viewWidth of 0.25
    // give a thumb 100 wide at 206. Deep zoom stops shrinking it at 6 units, so it remains
    // visible.
    g.fillRoundedRectangle (6.0f + (W - 12.0f) * viewStart, 0.0f, std::max (6.0f, (W - 12.0f) * viewWidth), active ? 3.0f : 2.0f, 1.0f);
}
