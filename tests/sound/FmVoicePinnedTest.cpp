// The live FM voice pinned to the exact bits it gave before its speed work: every rendered
// sample of these notes must stay the same, whichever registers the processor has and
// whether the voices render alone or side by side.
#include "FmTestSettings.h"
#include "sound/FmVoice.h"
#include "sound/FmVoiceLanes.h"
#include "sound/RecipeRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
FmSettings defaultRecipeSettings()
{
    return fmSettingsFromRecipe (fallbackRecipe (SoundKind::fm, 1));
}

struct Note
{
    FmSettings settings;
    double offset, attack, decayScale, velocity, timbre;
    int pitchMotion; // 0 none, 1 a constant bend, 2 a moving bend
    std::uint64_t hash;
};

std::uint64_t hashOf (const std::vector<double>& left, const std::vector<double>& right)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto* channel : { &left, &right })
        for (double x : *channel)
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            for (int b = 0; b < 8; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

std::vector<Note> pinnedNotes()
{
    auto clicked = defaultRecipeSettings();
    clicked.click = 0.6;
    auto wide = defaultRecipeSettings();
    wide.coreWidth = 0.5;
    auto dropped = defaultRecipeSettings();
    dropped.drop = 2.0; // the modulators follow the whole drop
    auto shaped = defaultRecipeSettings();
    shaped.shape = 1.0;
    shaped.drive = 0.7;
    shaped.lp = 5000.0;

    const auto d = defaultRecipeSettings();
    return {
        // The recipe at its defaults, as a busy kit plays it: mono, one modulator, no click.
        { d, 0.0, 0.0, 1.0, 1.0, 0.0, 0, 0x42373c27a2ee441bull },
        { d, 0.1, 0.0, 1.0, 0.99, 0.0, 0, 0xcb73432c8b68889full },
        { d, 0.2, 0.0, 1.0, 0.98, 0.0, 0, 0x4e15fd862a4a5f6full },
        { d, -3.0, 0.0, 0.6, 0.7, 0.4, 0, 0xc24bc740f28893cbull },
        { d, 5.0, 0.0, 1.0, 0.5, -0.6, 1, 0x67d037f406873813ull },
        { d, 0.0, 0.012, 1.0, 1.0, 0.0, 2, 0xe9be3ed07ab0f957ull },
        { clicked, 0.0, 0.0, 1.0, 1.0, 0.0, 0, 0x2c51272e1d8e6fcbull },
        { clicked, 2.0, 0.003, 1.0, 0.8, 0.2, 2, 0x443fb08709b1cf73ull },
        { wide, 0.0, 0.0, 1.0, 1.0, 0.0, 0, 0xac9d49c522c31377ull },
        { dropped, 0.0, 0.0, 1.0, 1.0, 0.0, 2, 0x150c7c26a898767bull },
        { shaped, -7.0, 0.0, 1.0, 1.0, 0.0, 0, 0x8ee39ba7e7849d27ull },
        { zbtest::busyFmSettings (0, 0.0, 0.0), 0.0, 0.0, 1.0, 1.0, 0.0, 0, 0x2bb32d0100868287ull },
        { zbtest::busyFmSettings (1, 0.6, 0.7), 1.0, 0.004, 0.8, 0.9, 0.3, 2, 0x42a217152df262baull },
        { zbtest::busyFmSettings (2, 0.3, 1.2), -2.0, 0.0, 1.0, 0.6, -0.3, 1, 0x78b4edfcfe2d7e43ull },
        { zbtest::busyFmSettings (3, 0.0, 0.5), 0.0, 0.02, 1.0, 1.0, 1.0, 2, 0x96e14b202de173c7ull },
    };
}

std::vector<double> pitchFor (int motion, int n)
{
    std::vector<double> pm ((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
        pm[(size_t) i] = motion == 1 ? -1.5 : motion == 2 ? 0.8 * std::sin (i * 0.0013) : 0.0;
    return pm;
}
void renderAndCompare()
{
    constexpr double rate = 48000.0;
    const auto notes = pinnedNotes();
    const size_t count = notes.size();

    std::vector<FmVoice> alone (count), together (count);
    std::vector<std::vector<double>> la (count), ra (count), lt (count), rt (count), pm (count);
    int longest = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& c = notes[i];
        alone[i].start (c.settings, rate, c.offset, c.attack, c.decayScale, c.velocity, c.timbre);
        together[i] = alone[i];
        const int n = (int) std::ceil (alone[i].length * rate);
        longest = std::max (longest, n);
        la[i].assign ((size_t) n, 0.0);
        ra[i] = lt[i] = rt[i] = la[i];
        pm[i] = pitchFor (c.pitchMotion, n);
    }

    // Alone, in blocks of uneven sizes; no pitch array stands for no motion.
    for (size_t i = 0; i < count; ++i)
    {
        const int n = (int) la[i].size();
        const double* bend = notes[i].pitchMotion == 0 ? nullptr : pm[i].data();
        int done = 0;
        for (int size = 1; done < n; size = (size * 3 + 1) % 700) // wrapped as the block lengths are, so it cannot overflow
        {
            const int m = std::min (size % 700 + 1, n - done);
            alone[i].renderBlock (bend != nullptr ? bend + done : nullptr, la[i].data() + done, ra[i].data() + done, m);
            done += m;
        }
    }

    // Together, in blocks of 64 as the audio engine renders them, each voice until its end.
    for (int done = 0; done < longest; done += 64)
    {
        std::vector<FmVoice*> voices;
        std::vector<double*> lefts, rights;
        std::vector<const double*> bends;
        int m = 64;
        for (size_t i = 0; i < count; ++i)
            if (done < (int) lt[i].size())
                m = std::min (m, (int) lt[i].size() - done);
        for (size_t i = 0; i < count; ++i)
        {
            if (done + m > (int) lt[i].size())
                continue;
            voices.push_back (&together[i]);
            lefts.push_back (lt[i].data() + done);
            rights.push_back (rt[i].data() + done);
            bends.push_back (notes[i].pitchMotion == 0 ? nullptr : pm[i].data() + done);
        }
        FmVoice::renderVoices (voices.data(), (int) voices.size(), bends.data(), lefts.data(), rights.data(), m);
        if (m < 64)
            done -= 64 - m; // the shortest note ended inside the block: the rest goes on from there
    }

    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ (alone[i].t, together[i].t) << "note " << i;
        EXPECT_EQ (hashOf (la[i], ra[i]), notes[i].hash) << "note " << i << " alone: 0x" << std::hex << hashOf (la[i], ra[i]);
        EXPECT_EQ (hashOf (lt[i], rt[i]), notes[i].hash) << "note " << i << " together: 0x" << std::hex << hashOf (lt[i], rt[i]);
    }
}
} // namespace

TEST (FmVoicePinned, NotesKeepTheirBits)
{
    // With the widest registers the processor has, then with SSE2 alone.
    for (bool wide : { true, false })
    {
        SCOPED_TRACE (wide ? "wide lanes" : "SSE2 lanes");
        zembrit::fmlanes::allowWideLanes (wide);
        renderAndCompare();
    }
    zembrit::fmlanes::allowWideLanes (true);
}
