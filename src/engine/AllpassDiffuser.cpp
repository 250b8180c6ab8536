/*
 * Sizes and empties the diffuser's ring; position must stay below length, so both methods send it
 * to 0.
 */
#include "engine/AllpassDiffuser.h"

#include <algorithm>
#include <cmath>

void AllpassDiffuser::prepare (double milliseconds, double sampleRate)
{
    length = std::max (1, (int) std::lround (milliseconds * sampleRate / 1000.0));
    ring.assign ((size_t) length, 0.0f);
    position = 0;
}

void AllpassDiffuser::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    position = 0;
}
