/*
 * Checks the buffer that holds a slot's sound: its values when fresh, its serial number, the FM
 * settings it takes from a recipe, and its life by reference count across threads. The tests with
 * audio turn a fallback recipe into text and let bufferFromRecipe render it and fill the fields,
 * so audio, counts and FM settings all come from one string. The test of RenderSettings stands
 * apart and fixes how two sets compare, NaN included.
 */
#include <set>
#include "core/ZembritProcessor.h"
#include "sound/FmSampleBuffer.h"
#include "sound/FmVoice.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;

juce::String fallbackRecipeText (int kind, int version)
{
    // Going through text means a buffer made from it also depends on the writer and the parser
    // agreeing.
    auto r = fallbackRecipe (kind, version);
    return writeRecipeText (r);
}

/** A slot buffer made the way the loader makes one from a recipe. */
Buffer::Ptr bufferFromRecipe (const juce::String& text)
{
    Buffer::Ptr b (new Buffer());
    b->audio = renderRecipeText (text, 1.0, 0.0);
    // The counts are read from the audio, so this must follow the render; the thread test below
    // compares numSamples with the audio's own length.
    b->numChannels = b->audio.getNumChannels();
    b->numSamples = b->audio.getNumSamples();
    b->sampleRate = recipeRenderRate;
    b->recipeText = text;
    fmSettingsFromRecipeText (*b, text, 1.0);
    return b;
}
} // namespace

TEST (SampleBuffer, FreshBufferHoldsNothingToPlay)
{
    const Buffer b;
    // One channel with no samples: the channel count alone does not show that there is something
    // to play.
    EXPECT_EQ (b.numChannels, 1);
    EXPECT_EQ (b.numSamples, 0);
    EXPECT_EQ (b.audio.getNumSamples(), 0);
    EXPECT_EQ (b.sampleRate, 44100.0);
    EXPECT_EQ (b.sourceSamples, 0);
    EXPECT_EQ (b.renderPitch, 0.0f);
    EXPECT_EQ (b.stretch, 1.0);
    EXPECT_TRUE (b.recipeText.isEmpty());
    EXPECT_EQ (b.renderedFrom, 0u);
    EXPECT_NE (b.serial, 0u);
    EXPECT_FALSE (b.resynthesized);
    EXPECT_FALSE (b.realtimeFm);
    EXPECT_FALSE (b.fmSettings.enabled);
    EXPECT_EQ (b.fmGain, 1.0);
    // The buffer lives on the stack and must never be put in a Ptr, whose last release would
    // delete it.
    EXPECT_EQ (b.getReferenceCount(), 0);
}

TEST (SampleBuffer, SerialsNeverRepeatEvenWhenAnAddressIsReused)
{
    // Freed and re-made buffers often land at the same address; their serials must differ.
    std::set<juce::uint64> seen;
    for (int i = 0; i < 64; ++i)
    {
        Buffer::Ptr b (new Buffer());
        // insert gives false in second for a value already seen, so a repeat fails in the pass
        // where it occurs.
        EXPECT_TRUE (seen.insert (b->serial).second);
    }
}

TEST (SampleBuffer, RenderSettingsCompareExactly)
{
    const RenderSettings base;
    EXPECT_TRUE (base == RenderSettings());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing; the value is passed in
        // instead.
        void (*change) (RenderSettings&, double);
        double value;
    };
    // Each case changes one field from its default. "pitch one step" moves to the very next double
    // towards 1.0, which a comparison with a tolerance would miss.
    const Case cases[] = {
        { "pitch 0.5", [] (RenderSettings& s, double v) { s.pitch = v; }, 0.5 },
        { "pitch one step", [] (RenderSettings& s, double v) { s.pitch = std::nextafter (s.pitch, v); }, 1.0 },
        { "stretch", [] (RenderSettings& s, double v) { s.stretch = v; }, 1.01 },
        { "resynth", [] (RenderSettings& s, double) { s.resynth = true; }, 0.0 },
        { "bodyAir", [] (RenderSettings& s, double v) { s.bodyAir = v; }, -0.2 },
        { "snap", [] (RenderSettings& s, double v) { s.snap = v; }, 0.0 },
        { "density", [] (RenderSettings& s, double v) { s.density = v; }, 0.5 },
        { "formant", [] (RenderSettings& s, double v) { s.formant = v; }, 3.0 },
        { "formant NaN", [] (RenderSettings& s, double v) { s.formant = v; }, nan },
        { "stretch NaN", [] (RenderSettings& s, double v) { s.stretch = v; }, nan },
    };
    for (const auto& c : cases)
    {
        RenderSettings other;
        c.change (other, c.value);
        EXPECT_FALSE (other == base) << c.what;
        EXPECT_TRUE (other != base) << c.what;
    }

    // A NaN never matches, not even itself: a slot with one is always rendered again.
    RenderSettings a, b;
    a.pitch = b.pitch = nan;
    EXPECT_FALSE (a == b);
    EXPECT_FALSE (a == a);
}

TEST (SampleBuffer, RecipeBuffersCarryTheirFmSettings)
{
    const auto snare = bufferFromRecipe (fallbackRecipeText (SoundKind::snare, 3));
    EXPECT_GT (snare->numSamples, 0);
    EXPECT_FALSE (snare->realtimeFm);
    EXPECT_FALSE (snare->fmSettings.enabled);
    EXPECT_EQ (snare->fmGain, 1.0);

    const auto fmText = fallbackRecipeText (SoundKind::fm, 1);
    const auto fm = bufferFromRecipe (fmText);
    EXPECT_GT (fm->numSamples, 0);
    EXPECT_TRUE (fm->realtimeFm);
    // Parsed a second time, apart from the buffer, to get the expected settings; without a
    // successful parse they would mean nothing, hence the ASSERT.
    SoundRecipe parsed;
    ASSERT_TRUE (parseRecipeText (fmText, parsed));
    const auto expected = fmSettingsFromRecipe (parsed);
    EXPECT_EQ (fm->fmSettings.pitch, expected.pitch);
    EXPECT_EQ (fm->fmSettings.algo, expected.algo);
    EXPECT_EQ (fm->fmSettings.index[1], expected.index[1]);
    EXPECT_GT (fm->fmGain, 0.0);
    // Below 1.0, the value a buffer without FM keeps, so the gain was really set.
    EXPECT_LT (fm->fmGain, 1.0);
}

TEST (SampleBuffer, SharedAcrossThreadsByReference)
{
    // A published buffer is read-only: readers on other threads hold references, and the
    // last one to let go frees it.
    Buffer::Ptr published = bufferFromRecipe (fallbackRecipeText (SoundKind::clap, 1));
    // Not counted: it serves only to compare addresses once published has moved on.
    const auto* raw = published.get();
    std::vector<std::thread> readers;
    std::atomic<int> matching { 0 };
    for (int i = 0; i < 4; ++i)
        readers.emplace_back ([published, &matching]
        {
            for (int k = 0; k < 1000; ++k)
            {
                // Each copy raises the count and each pass lowers it again, so four threads
                // contend for it; a lost update would show in the count of 1 below.
                Buffer::Ptr local = published;
                if (local->numSamples == local->audio.getNumSamples())
                    ++matching;
            }
        });
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (matching.load(), 4000);
    // After the joins the captured copies are gone too, which leaves published as the one holder.
    EXPECT_EQ (published->getReferenceCount(), 1);

    // Replaced whole: a new sound is a new buffer; the old one stays intact for its holders.
    Buffer::Ptr held = published;
    published = bufferFromRecipe (fallbackRecipeText (SoundKind::fm, 1));
    EXPECT_EQ (held.get(), raw);
    EXPECT_FALSE (held->realtimeFm);
    EXPECT_TRUE (published->realtimeFm);
}
