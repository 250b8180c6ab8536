#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace
{
constexpr unsigned int flushBits = 0x8040u;

/** A denormal product: flushed to zero only while the scope's register holds. */
float tinyProduct (volatile float a, volatile float b) { return a * b; }

TEST (ScopedFlushDenormals, FlushesInsideAndRestoresOnlyWhatItChanged)
{
    const auto original = _mm_getcsr();

    {
        _mm_setcsr (original & ~flushBits);
        EXPECT_NE (tinyProduct (1.0e-20f, 1.0e-20f), 0.0f);
        {
            const zembrit::ScopedFlushDenormals flush;
            EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);
            EXPECT_EQ (tinyProduct (1.0e-20f, 1.0e-20f), 0.0f);
        }
        EXPECT_EQ (_mm_getcsr() & flushBits, 0u);
    }

    {
        // A caller that already flushes keeps its register, whatever the scope inside did.
        _mm_setcsr (original | flushBits);
        {
            const zembrit::ScopedFlushDenormals flush;
            _mm_setcsr (_mm_getcsr() | _MM_ROUND_TOWARD_ZERO);
        }
        EXPECT_EQ (_mm_getcsr() & (flushBits | _MM_ROUND_MASK), flushBits | _MM_ROUND_TOWARD_ZERO);
    }

    _mm_setcsr (original);
}
} // namespace
