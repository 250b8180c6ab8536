// The plain-run mixers: the SSE2 and the AVX2 forms must give the same bits (a render must not
// depend on the processor), and both must follow the per-sample formula, with the exact read
// position start + j * step and decay e^(-(elapsed + j * speed) / decayTime), within float
// rounding, for any length (the tails past whole registers and past whole chunks included).
#include "core/CpuFeatures.h"
#include "engine/PlainRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using PlainRun = zembrit::plainrun::Run;

struct Case
{
    const char* name;
    bool stereo;
    double step;
    double decayTime;
    int length;
    double fadeShare; // how much of the run the end fade covers; 0: no end fade
    bool whole = false; // starts at a whole position
};

std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::vector<float> x ((size_t) length);
    for (auto& s : x)
        s = (float) (generator() / 4294967296.0 - 0.5);
    return x;
}

TEST (PlainRun, WideFormsAgreeAndFollowThePerSampleFormula)
{
    const Case cases[] {
        { "forward unpitched", false, 1.0, 0.0, 64, 0.0 },
        { "forward pitched stereo with decay", true, 1.37, 4000.0, 61, 0.0 },
        { "backward pitched mono with decay", false, -0.83, 900.0, 63, 0.0 },
        { "backward stereo, short", true, -1.0, 3000.0, 9, 0.0 },
        { "long run past several chunks", true, 1.0594630943592953, 20000.0, 1000, 0.0 },
        { "slow forward", false, 0.25, 500.0, 203, 0.0 },
        { "forward into the end fade", true, 1.21, 3000.0, 157, 0.6 },
        { "backward into the end fade", false, -1.5, 0.0, 70, 0.3 },
        { "all inside the end fade", true, 1.0, 800.0, 64, 2.0 },
        { "unpitched mono from a whole position", false, 1.0, 0.0, 64, 0.0, true },
        { "unpitched stereo with decay from a whole position, past several chunks", true, 1.0, 2500.0, 1003, 0.0, true },
        { "unpitched from a whole position, short", true, 1.0, 700.0, 5, 0.0, true },
        { "unpitched into the end fade from a whole position", false, 1.0, 900.0, 90, 0.5, true },
        // Without decay or end fade every gain is the level: a form of its own in each direction.
        { "steady forward pitched stereo, past a chunk", true, 1.37, 0.0, 130, 0.0 },
        { "steady backward pitched stereo", true, -1.2345, 0.0, 75, 0.0 },
        { "steady backward mono, short", false, -0.73, 0.0, 13, 0.0 },
        { "steady unpitched stereo from a whole position, past a chunk", true, 1.0, 0.0, 77, 0.0, true },
    };
    constexpr int sourceLength = 4000;
    const auto c0 = noise (sourceLength, 3), c1 = noise (sourceLength, 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlainRun run;
        run.c0 = c0.data();
        run.c1 = c.stereo ? c1.data() : c0.data();
        run.length = c.length;
        run.step = c.step;
        run.speed = std::abs (c.step);
        run.start = c.whole ? 10.0 : c.step > 0.0 ? 10.3 : sourceLength - 10.6;
        run.elapsed = 123.0;
        run.decayTime = c.decayTime;
        // The fade ends 40 samples past the run, its length a share of the run's span.
        const double span = c.length * run.speed;
        run.fadeEnd = run.start + (c.step > 0.0 ? span + 40.0 : -span - 40.0);
        run.fadeLength = c.fadeShare * span + (c.fadeShare > 0.0 ? 40.0 : 0.0);
        run.level = -0.8f;
        run.gainLeft = 0.7f;
        run.gainRight = 0.4f;

        // Something already in the output, to be mixed into.
        auto narrowLeft = noise (c.length, 5), narrowRight = noise (c.length, 6);
        auto wideLeft = narrowLeft, wideRight = narrowRight;
        const auto before = narrowLeft, beforeRight = narrowRight;

        run.left = narrowLeft.data();
        run.right = narrowRight.data();
        zembrit::plainrun::mixSse2 (run);

        if (zembrit::processorHasAvx2())
        {
            run.left = wideLeft.data();
            run.right = wideRight.data();
            ASSERT_TRUE (zembrit::plainrun::mixAvx2 (run));
            for (int j = 0; j < c.length; ++j)
            {
                ASSERT_EQ (narrowLeft[(size_t) j], wideLeft[(size_t) j]) << "left at " << j;
                ASSERT_EQ (narrowRight[(size_t) j], wideRight[(size_t) j]) << "right at " << j;
            }
        }

        const int direction = c.step > 0.0 ? 1 : -1;
        for (int j = 0; j < c.length; ++j)
        {
            const double position = run.start + j * c.step;
            const int k = (int) position;
            const double frac = position - k;
            double d = c.decayTime > 0.0 ? std::exp (-(run.elapsed + j * run.speed) / c.decayTime) : 1.0;
            const double distance = c.step > 0.0 ? run.fadeEnd - position : position - run.fadeEnd;
            if (distance < run.fadeLength)
                d *= 0.5 - 0.5 * std::cos (3.141592653589793 * distance / run.fadeLength);
            auto read = [&] (const float* ch) { return ch[k] + (ch[k + direction] - ch[k]) * frac; };
            const double left = before[(size_t) j] + read (run.c0) * run.level * d * run.gainLeft;
            const double right = beforeRight[(size_t) j] + read (run.c1) * run.level * d * run.gainRight;
            ASSERT_NEAR (narrowLeft[(size_t) j], left, 1.0e-6) << "left at " << j;
            ASSERT_NEAR (narrowRight[(size_t) j], right, 1.0e-6) << "right at " << j;
        }
    }
}
} // namespace
