#include "engine/ReverbUnit.h"
#include "core/CpuFeatures.h"

#include "engine/EngineMath.h"
#include "engine/ReverbLines.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr double diffuserMs[2][4] { { 4.77, 3.59, 12.73, 9.31 }, { 5.23, 3.17, 11.89, 8.71 } };
constexpr double baseDelayMs[ReverbUnit::numLines] { 43.1, 49.7, 56.3, 62.9, 71.3, 79.1, 87.7, 97.3 };
constexpr float startSizeFactor = 0.7144f; // the size factor of the default size 0.58
constexpr float lineLimit = 8.0f;
constexpr int chunkLength = 256; // the longest run of samples the network takes at once
// How the two input channels are spread over the lines, in line order.
alignas (16) constexpr float injectLeft[ReverbUnit::numLines] { 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f };
alignas (16) constexpr float injectRight[ReverbUnit::numLines] { 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f };

inline float readWrapped (const float* data, int length, double position) noexcept
{
    if (position < 0.0)
        position += length;

    const auto i = (int) position;
    const auto f = (float) (position - i);
    const auto next = i + 1 >= length ? 0 : i + 1;
    return data[i] + (data[next] - data[i]) * f;
}
} // namespace

void ReverbUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    wideLines = zembrit::processorHasAvx2();
    preDelayLength = (int) std::ceil (0.25 * sampleRate) + 4;
    gainsForSize = gainsForDecay = -1.0; // the line lengths change with the rate
    shapeForSize = -1.0;
    samplesSinceAnchor = -1;

    for (auto& l : preDelayLine)
        l.assign ((size_t) preDelayLength, 0.0f);

    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 4; ++d)
            diffusers[c][d].prepare (diffuserMs[c][d], sampleRate);

    maxLineLength = 1;

    for (int i = 0; i < numLines; ++i)
    {
        baseDelay[i] = (float) (sampleRate / 1000.0 * baseDelayMs[i]);
        lineLength[i] = (int) std::ceil (baseDelay[i] + 1.2 * sampleRate / 1000.0) + 8;
        longestDistance[i] = (float) (lineLength[i] - 2);
        maxLineLength = std::max (maxLineLength, lineLength[i]);
        lfoIncrement[i] = (0.11 + 0.093 * i) * twoPi / sampleRate;
        lfoPhase[i] = 0.79 * i;
        lfoRotation[i][0] = std::cos (lfoIncrement[i]);
        lfoRotation[i][1] = std::sin (lfoIncrement[i]);
    }

    lines.assign ((size_t) numLines * (size_t) maxLineLength, 0.0f);

    // A run is shorter than the shortest distance the lines can reach (the smallest size times
    // the shortest line), so its reads only see values written before it began.
    safeRun = std::clamp ((int) (0.32f * *std::min_element (baseDelay, baseDelay + numLines)) - 2, 1, chunkLength);

    size.reset ((int) std::floor (0.4 * sampleRate));
    size.setCurrentAndTargetValue (startSizeFactor);
    preDelay.reset ((int) std::floor (0.2 * sampleRate));
    preDelay.setCurrentAndTargetValue (0.0f);

    bandFilter.stages = 1;
    bandFilter.prepare (sampleRate);
    bandFilter.enableBlend = 1.0f;

    reset();
}

void ReverbUnit::reset() noexcept
{
    for (auto& l : preDelayLine)
        std::fill (l.begin(), l.end(), 0.0f);

    for (auto& channel : diffusers)
        for (auto& d : channel)
            d.clear();

    std::fill (lines.begin(), lines.end(), 0.0f);
    std::fill (std::begin (damping), std::end (damping), 0.0f);
    preDelayPos = 0;
    linePos = 0;
    silentSamples = silentAfterReset;
    bandFilter.reset();
}

void ReverbUnit::process (float* left, float* right, int count, const ReverbSettings& cache) noexcept
{
    if (processLines (left, right, count, cache))
        bandFilter.process (left, right, count, band, true);
}

void ReverbUnit::processPair (ReverbUnit& a, float* leftA, float* rightA, const ReverbSettings& cacheA,
                              ReverbUnit& b, float* leftB, float* rightB, const ReverbSettings& cacheB,
                              int count) noexcept
{
    const bool bandA = a.processLines (leftA, rightA, count, cacheA);
    const bool bandB = b.processLines (leftB, rightB, count, cacheB);

    if (bandA && bandB)
        EqUnit::processPair (a.bandFilter, leftA, rightA, a.band, true, b.bandFilter, leftB, rightB, b.band, true, count);
    else if (bandA)
        a.bandFilter.process (leftA, rightA, count, a.band, true);
    else if (bandB)
        b.bandFilter.process (leftB, rightB, count, b.band, true);
}

bool ReverbUnit::processLines (float* left, float* right, int count, const ReverbSettings& cache) noexcept
{
    if (count <= 0)
        return false;

    zembrit::ScopedFlushDenormals noDenormals;

    const auto s = (double) std::clamp (cache.size, 0.0f, 1.0f);

    // The decay and the shapes that follow from it change only with the size.
    if (s != shapeForSize)
    {
        decayOfSize = reverbDecaySeconds (s);
        const auto x = std::clamp ((s - 0.8) / 0.2, 0.0, 1.0);
        smoothOfSize = (3.0 - 2.0 * x) * x * x;
        poleOfSize = (float) std::exp (-twoPi * std::min (0.45 * sampleRate, 7500.0 + 6500.0 * smoothOfSize) / sampleRate);
        diffusionOfSize = (float) (0.62 * std::clamp (decayOfSize / 0.4, 0.25, 1.0));
        outputGainOfSize = (float) (1.4091731 / std::sqrt (decayOfSize + 1.0));
        depthOfSize = (float) ((0.35 + 0.25 * smoothOfSize) * sampleRate / 1000.0);
        shapeForSize = s;
    }
    const auto decay = decayOfSize;
    size.setTargetValue ((float) (0.32 + 0.68 * s));
    preDelay.setTargetValue ((float) (std::clamp ((double) cache.preDelayMs, 0.0, 250.0) * sampleRate / 1000.0));

    if (cache.hpHz != band.hpHz || cache.lpHz != band.lpHz)
    {
        band.hpHz = cache.hpHz;
        band.lpHz = cache.lpHz;
        ++band.changeCounter;
    }

    // Four at a time: a lane that is not equal to zero (a NaN is not) is sound; both zeros
    // are silence.
    bool silent = true;
    {
        const auto zero = _mm_setzero_ps();
        int i = 0;
        for (; i + 4 <= count && silent; i += 4)
        {
            auto sound = _mm_cmpneq_ps (_mm_loadu_ps (left + i), zero);
            if (right != nullptr)
                sound = _mm_or_ps (sound, _mm_cmpneq_ps (_mm_loadu_ps (right + i), zero));
            silent = _mm_movemask_ps (sound) == 0;
        }
        for (; i < count && silent; ++i)
            silent = left[i] == 0.0f && (right == nullptr || right[i] == 0.0f);
    }

    if (silent)
    {
        if ((double) silentSamples > (decay + 0.75) * sampleRate)
        {
            if (! idle)
            {
                reset();
                idle = true;
            }

            return false;
        }

        silentSamples += count;
    }
    else
    {
        silentSamples = 0;

        // After a rest the room starts where it is set, not where it was.
        if (idle)
        {
            size.setCurrentAndTargetValue (size.getTargetValue());
            preDelay.setCurrentAndTargetValue (preDelay.getTargetValue());
        }
    }

    idle = false;

    const auto pole = poleOfSize;
    const auto u = (double) size.getCurrentValue();

    // The line gains change only while the size moves: eight powers a block otherwise.
    if (u != gainsForSize || decay != gainsForDecay)
    {
        for (int i = 0; i < numLines; ++i)
            lineGains[i] = (float) std::pow (10.0, -3.0 * u * baseDelay[i] / (decay * sampleRate));
        gainsForSize = u;
        gainsForDecay = decay;
    }

    const auto diffusion = diffusionOfSize;
    const auto outputGain = outputGainOfSize;
    const auto depth = depthOfSize;
    const auto damp = 1.0f - pole;
    const auto wrapLength = (float) maxLineLength;
    const auto depthV = _mm_set1_ps (depth);
    const auto oneV = _mm_set1_ps (1.0f);

    // The line modulators run as rotating phasors, going on from the last block's and started
    // again from their exact phases every anchorSamples. The phasors and the damping states are
    // advanced in place by the runs.
    const bool anchor = samplesSinceAnchor < 0 || samplesSinceAnchor >= anchorSamples;
    samplesSinceAnchor = anchor ? count : samplesSinceAnchor + count;

    if (anchor)
        for (int i = 0; i < numLines; ++i)
        {
            lfoCarriedCos[i] = std::cos (lfoPhase[i]);
            lfoCarriedSin[i] = std::sin (lfoPhase[i]);
        }

    // The network runs in runs of samples, each in three passes: the modulated distances, the
    // reads and the damping, then the feedback writes and the outputs. A run is no longer than
    // safeRun, so its reads only see values written before it began, and every value comes out
    // as it would one sample at a time.
    alignas (16) float inL[chunkLength], inR[chunkLength];
    alignas (16) float distances[chunkLength][numLines], outputs[chunkLength][numLines];

    for (int chunkStart = 0; chunkStart < count;)
    {
        const int n = std::min (safeRun, count - chunkStart);
        float* outLeft = left + chunkStart;
        float* outRight = right != nullptr ? right + chunkStart : nullptr;
        chunkStart += n;

        // Pre-delay and input diffusion do not depend on the network, so they run ahead of it.
        // At a settled pre-delay every read of the run sits the same distance behind its write:
        // the run is written first and then read, without waiting on each sample's store. Only
        // at no pre-delay does a read look one place ahead of its write, at a value the run
        // would overwrite later: those are taken before the writes. A distance that reaches the
        // writes still to come takes the sample-by-sample form. The distance is never negative,
        // so its ceiling is its whole part, plus one where there is a fraction.
        const auto settledPreDelay = (double) preDelay.getTargetValue();
        const int wholePreDelay = (int) settledPreDelay;
        const bool preDelayInOrder = ! preDelay.isSmoothing()
                                  && wholePreDelay + (wholePreDelay < settledPreDelay ? 1 : 0) + n + 1 <= preDelayLength;

        if (preDelayInOrder)
        {
            // The first read's place and fraction as the sample-by-sample form finds them; the
            // others follow one place on each, at the same fraction (the distance is exact).
            auto q = (double) preDelayPos - settledPreDelay;

            if (q < 0.0)
                q += preDelayLength;

            const int firstRead = (int) q;
            const auto fraction = (float) (q - firstRead);
            const bool readsAhead = settledPreDelay == 0.0;
            const float* sources[2] { outLeft, outRight != nullptr ? outRight : outLeft };
            float* reads[2] { inL, inR };

            // Stretches of the ring between its wraps: from..from + length - 1 of it go to
            // positions at..at + length - 1 of the run.
            const auto forStretches = [&] (int from, int total, auto&& body)
            {
                for (int done = 0; done < total;)
                {
                    const int length = std::min (total - done, preDelayLength - from);
                    body (from, done, length);
                    done += length;
                    from = from + length >= preDelayLength ? 0 : from + length;
                }
            };

            if (readsAhead)
            {
                // At no pre-delay each sample reads the place after the one it writes: both in
                // one pass, each read before its place is written, the two channels stretch by
                // stretch. The last sample of a stretch reads the first place after it, round to
                // 0 at the ring's end.
                const auto f = _mm_set1_ps (fraction);

                forStretches (preDelayPos, n, [&] (int from, int at, int length)
                {
                    // Short of the ring's end the place after the stretch is the next one along,
                    // so the stretch's last four samples read like the others.
                    const int wide = from + length < preDelayLength ? length : length - 1;

                    for (int c = 0; c < 2; ++c)
                    {
                        float* data = preDelayLine[c].data();
                        const float* x = sources[c] + at;
                        float* o = reads[c] + at;
                        float* ring = data + from;
                        int j = 0;

                        for (; j + 4 <= wide; j += 4)
                        {
                            const auto next = _mm_loadu_ps (ring + j + 1), here = _mm_loadu_ps (x + j);
                            _mm_storeu_ps (ring + j, here);
                            _mm_storeu_ps (o + j, _mm_add_ps (here, _mm_mul_ps (_mm_sub_ps (next, here), f)));
                        }

                        for (; j < length; ++j)
                        {
                            const float next = j + 1 < length ? ring[j + 1] : data[from + length < preDelayLength ? from + length : 0];
                            ring[j] = x[j];
                            o[j] = x[j] + (next - x[j]) * fraction;
                        }
                    }
                });
            }
            else
            {
                for (int c = 0; c < 2; ++c)
                {
                    float* data = preDelayLine[c].data();

                    forStretches (preDelayPos, n,
                                  [&] (int from, int at, int length) { std::copy (sources[c] + at, sources[c] + at + length, data + from); });

                    float* out = reads[c];

                    // The read after the ring's last place is its first.
                    forStretches (firstRead, n, [&] (int from, int at, int length)
                    {
                        const int plain = from + length < preDelayLength ? length : length - 1;

                        for (int j = 0; j < plain; ++j)
                            out[at + j] = data[from + j] + (data[from + j + 1] - data[from + j]) * fraction;

                        if (plain < length)
                            out[at + plain] = data[from + plain] + (data[0] - data[from + plain]) * fraction;
                    });
                }
            }

            // The run is shorter than the ring, so it passes the end at most once.
            preDelayPos += n;
            if (preDelayPos >= preDelayLength)
                preDelayPos -= preDelayLength;
        }
        else
        {
            // A local ramp: the ring's stores could otherwise alias it and force reloads.
            auto preDelayRamp = preDelay;

            for (int j = 0; j < n; ++j)
            {
                const auto p = preDelayRamp.getNextValue();
                preDelayLine[0][(size_t) preDelayPos] = outLeft[j];
                preDelayLine[1][(size_t) preDelayPos] = outRight != nullptr ? outRight[j] : outLeft[j];
                inL[j] = readWrapped (preDelayLine[0].data(), preDelayLength, (double) preDelayPos - p);
                inR[j] = readWrapped (preDelayLine[1].data(), preDelayLength, (double) preDelayPos - p);

                if (++preDelayPos >= preDelayLength)
                    preDelayPos = 0;
            }

            preDelay = preDelayRamp;
        }

        float* const diffused[2] { inL, inR };
        processDiffuserChains (diffusers, diffused, 2, n, diffusion, wideLines);

        if (wideLines)
        {
            alignas (32) float gains[chunkLength];
            zembrit::reverblines::LinePass pass;

            // A settled size gives its target at every sample.
            if (size.isSmoothing())
            {
                auto sizeRamp = size;
                for (int j = 0; j < n; ++j)
                    gains[j] = sizeRamp.getNextValue();
                size = sizeRamp;
                pass.gains = gains;
            }
            else
            {
                pass.gain = size.getTargetValue();
            }

            pass.length = n;
            pass.lfoCos = lfoCarriedCos;
            pass.lfoSin = lfoCarriedSin;
            pass.rotation = lfoRotation;
            pass.base = baseDelay;
            pass.longest = longestDistance;
            pass.depth = depth;
            pass.lines = lines.data();
            pass.rowLength = maxLineLength;
            pass.position = linePos;
            pass.damp = damp;
            pass.state = damping;
            pass.outputs = outputs;
            zembrit::reverblines::runLinePassesAvx2 (pass);
        }
        else
        {
            // Locals: the line stores could otherwise alias these floats and force reloads.
            alignas (16) float longest[numLines], state[numLines], base[numLines];
            alignas (16) double lfoCos[numLines], lfoSin[numLines], rotationCos[numLines], rotationSin[numLines];
            float* rows[numLines];
            auto sizeRamp = size;

            for (int i = 0; i < numLines; ++i)
            {
                longest[i] = longestDistance[i];
                base[i] = baseDelay[i];
                state[i] = damping[i];
                lfoCos[i] = lfoCarriedCos[i];
                lfoSin[i] = lfoCarriedSin[i];
                rotationCos[i] = lfoRotation[i][0];
                rotationSin[i] = lfoRotation[i][1];
                rows[i] = line (i);
            }

            // Lines 0-3 and 4-7 in two registers; the same operations in the same order as one
            // line at a time, so the values are the same.
            for (int j = 0; j < n; ++j)
            {
                const auto g = _mm_set1_ps (sizeRamp.getNextValue());
                __m128 sines[2];

                for (int h = 0; h < 2; ++h)
                {
                    __m128d s2[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        const int i = 4 * h + 2 * k;
                        const auto c = _mm_load_pd (lfoCos + i);
                        const auto sn = _mm_load_pd (lfoSin + i);
                        const auto r0 = _mm_load_pd (rotationCos + i);
                        const auto r1 = _mm_load_pd (rotationSin + i);
                        _mm_store_pd (lfoCos + i, _mm_sub_pd (_mm_mul_pd (c, r0), _mm_mul_pd (sn, r1)));
                        s2[k] = _mm_add_pd (_mm_mul_pd (sn, r0), _mm_mul_pd (c, r1));
                        _mm_store_pd (lfoSin + i, s2[k]);
                    }
                    sines[h] = _mm_movelh_ps (_mm_cvtpd_ps (s2[0]), _mm_cvtpd_ps (s2[1]));
                }

                for (int h = 0; h < 2; ++h)
                {
                    const auto d = _mm_add_ps (_mm_mul_ps (g, _mm_load_ps (base + 4 * h)),
                                               _mm_mul_ps (depthV, _mm_add_ps (oneV, sines[h])));
                    const auto below = _mm_cmplt_ps (d, oneV);
                    const auto capped = _mm_min_ps (d, _mm_load_ps (longest + 4 * h));
                    _mm_store_ps (distances[j] + 4 * h, _mm_or_ps (_mm_and_ps (below, oneV), _mm_andnot_ps (below, capped)));
                }
            }

            int position = linePos;
            const auto wrapV = _mm_set1_ps (wrapLength);
            const auto zeroV = _mm_setzero_ps();
            const auto dampV = _mm_set1_ps (damp);
            // The reads first, then the damping over the run: the damping states are the recursion
            // that sets the pace, and alone in their loop they stay in registers.
            auto stateLow = _mm_load_ps (state), stateHigh = _mm_load_ps (state + 4);

            for (int j = 0; j < n; ++j)
            {
                const auto positionV = _mm_set1_ps ((float) position);
                alignas (16) int index[numLines];

                auto qLow = _mm_sub_ps (positionV, _mm_load_ps (distances[j]));
                auto qHigh = _mm_sub_ps (positionV, _mm_load_ps (distances[j] + 4));
                qLow = _mm_add_ps (qLow, _mm_and_ps (_mm_cmplt_ps (qLow, zeroV), wrapV));
                qHigh = _mm_add_ps (qHigh, _mm_and_ps (_mm_cmplt_ps (qHigh, zeroV), wrapV));
                // A read a hair behind the write position wraps to the full row length in float:
                // that is the row's start, not the element past its end.
                qLow = _mm_sub_ps (qLow, _mm_and_ps (_mm_cmpge_ps (qLow, wrapV), wrapV));
                qHigh = _mm_sub_ps (qHigh, _mm_and_ps (_mm_cmpge_ps (qHigh, wrapV), wrapV));
                const auto kLow = _mm_cvttps_epi32 (qLow), kHigh = _mm_cvttps_epi32 (qHigh);
                const auto fractionLow = _mm_sub_ps (qLow, _mm_cvtepi32_ps (kLow));
                const auto fractionHigh = _mm_sub_ps (qHigh, _mm_cvtepi32_ps (kHigh));
                _mm_store_si128 ((__m128i*) index, kLow);
                _mm_store_si128 ((__m128i*) (index + 4), kHigh);

                // The eight reads go straight into registers: stored one by one and loaded as a
                // vector they would stall on every sample.
                int next[numLines];
                for (int i = 0; i < numLines; ++i)
                    next[i] = index[i] + 1 >= maxLineLength ? 0 : index[i] + 1;

                const auto hereLow = _mm_setr_ps (rows[0][index[0]], rows[1][index[1]], rows[2][index[2]], rows[3][index[3]]);
                const auto hereHigh = _mm_setr_ps (rows[4][index[4]], rows[5][index[5]], rows[6][index[6]], rows[7][index[7]]);
                const auto afterLow = _mm_setr_ps (rows[0][next[0]], rows[1][next[1]], rows[2][next[2]], rows[3][next[3]]);
                const auto afterHigh = _mm_setr_ps (rows[4][next[4]], rows[5][next[5]], rows[6][next[6]], rows[7][next[7]]);
                const auto outLow = _mm_add_ps (hereLow, _mm_mul_ps (_mm_sub_ps (afterLow, hereLow), fractionLow));
                const auto outHigh = _mm_add_ps (hereHigh, _mm_mul_ps (_mm_sub_ps (afterHigh, hereHigh), fractionHigh));
                _mm_store_ps (outputs[j], outLow);
                _mm_store_ps (outputs[j] + 4, outHigh);

                if (++position >= maxLineLength)
                    position = 0;
            }

            for (int j = 0; j < n; ++j)
            {
                stateLow = _mm_add_ps (stateLow, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (outputs[j]), stateLow), dampV));
                stateHigh = _mm_add_ps (stateHigh, _mm_mul_ps (_mm_sub_ps (_mm_load_ps (outputs[j] + 4), stateHigh), dampV));
                _mm_store_ps (outputs[j], stateLow);
                _mm_store_ps (outputs[j] + 4, stateHigh);
            }

            _mm_store_ps (state, stateLow);
            _mm_store_ps (state + 4, stateHigh);
            size = sizeRamp;

            for (int i = 0; i < numLines; ++i)
            {
                damping[i] = state[i];
                lfoCarriedCos[i] = lfoCos[i];
                lfoCarriedSin[i] = lfoSin[i];
            }
        }

        // The mean of the lines and the two output sums, four samples at a time: the lines of
        // four samples turned into four registers per line, then added in line order as one
        // sample at a time would.
        // A stereo send takes the sums in place: its input was read into the run before.
        alignas (16) float halves[chunkLength], monoLeft[chunkLength], monoRight[chunkLength];
        float* const sumsLeft = outRight != nullptr ? outLeft : monoLeft;
        float* const sumsRight = outRight != nullptr ? outRight : monoRight;

        // With AVX2, the sums and the writes of eight samples at a time in one pass, the lines
        // turned around once for both; the rest of the run below.
        int summed = 0;

        if (wideLines)
        {
            zembrit::reverblines::SumWritePass pass;
            pass.length = n;
            pass.outputs = outputs;
            pass.inLeft = inL;
            pass.inRight = inR;
            pass.gains = lineGains;
            pass.injectLeft = injectLeft;
            pass.injectRight = injectRight;
            pass.limit = lineLimit;
            pass.outputGain = outputGain;
            pass.sumsLeft = sumsLeft;
            pass.sumsRight = sumsRight;
            pass.lines = lines.data();
            pass.rowLength = maxLineLength;
            pass.position = linePos;
            summed = zembrit::reverblines::runSumWritePassAvx2 (pass);
            linePos = pass.position;
        }

        {
            // A quarter by multiplying: the same value as dividing by four.
            const auto zero = _mm_setzero_ps(), quarter = _mm_set1_ps (0.25f), gainV = _mm_set1_ps (outputGain);
            int j = summed;

            for (; j + 4 <= n; j += 4)
            {
                auto y0 = _mm_load_ps (outputs[j]), y1 = _mm_load_ps (outputs[j + 1]);
                auto y2 = _mm_load_ps (outputs[j + 2]), y3 = _mm_load_ps (outputs[j + 3]);
                auto y4 = _mm_load_ps (outputs[j] + 4), y5 = _mm_load_ps (outputs[j + 1] + 4);
                auto y6 = _mm_load_ps (outputs[j + 2] + 4), y7 = _mm_load_ps (outputs[j + 3] + 4);
                _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
                _MM_TRANSPOSE4_PS (y4, y5, y6, y7);

                auto sum = _mm_add_ps (zero, y0);
                for (const auto& line : { y1, y2, y3, y4, y5, y6, y7 })
                    sum = _mm_add_ps (sum, line);
                _mm_store_ps (halves + j, _mm_mul_ps (sum, quarter));

                auto l = _mm_sub_ps (y0, y1);
                l = _mm_sub_ps (_mm_add_ps (l, y2), y3);
                l = _mm_sub_ps (_mm_add_ps (l, y4), y5);
                l = _mm_sub_ps (_mm_add_ps (l, y6), y7);
                _mm_storeu_ps (sumsLeft + j, _mm_mul_ps (l, gainV));

                auto r = _mm_add_ps (y0, y1);
                r = _mm_sub_ps (_mm_sub_ps (r, y2), y3);
                r = _mm_add_ps (_mm_add_ps (r, y4), y5);
                r = _mm_sub_ps (_mm_sub_ps (r, y6), y7);
                _mm_storeu_ps (sumsRight + j, _mm_mul_ps (r, gainV));
            }

            for (; j < n; ++j)
            {
                const float* y = outputs[j];
                float sum = 0.0f;

                for (int i = 0; i < numLines; ++i)
                    sum += y[i];

                halves[j] = sum * 0.25f;
                sumsLeft[j] = (y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7]) * outputGain;
                sumsRight[j] = (y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7]) * outputGain;
            }
        }

        if (wideLines)
        {
            // Most runs were written whole with the sums.
            if (summed < n)
            {
                zembrit::reverblines::WritePass pass;
                pass.length = n - summed;
                pass.outputs = outputs + summed;
                pass.halves = halves + summed;
                pass.inLeft = inL + summed;
                pass.inRight = inR + summed;
                pass.gains = lineGains;
                pass.injectLeft = injectLeft;
                pass.injectRight = injectRight;
                pass.limit = lineLimit;
                pass.lines = lines.data();
                pass.rowLength = maxLineLength;
                pass.position = linePos;
                zembrit::reverblines::runWritePassAvx2 (pass);
                linePos = pass.position;
            }
        }
        else
        {
            const auto limitV = _mm_set1_ps (lineLimit);
            const auto signMask = _mm_set1_ps (-0.0f);
            // Locals, as for the reads above.
            alignas (16) float lineGain[numLines];
            float* rows[numLines];

            for (int i = 0; i < numLines; ++i)
            {
                lineGain[i] = lineGains[i];
                rows[i] = line (i);
            }

            for (int j = summed; j < n; ++j)
            {
                const float* y = outputs[j];
                const auto hV = _mm_set1_ps (halves[j]);
                const auto lV = _mm_set1_ps (inL[j]), rV = _mm_set1_ps (inR[j]);
                alignas (16) float v[numLines];

                for (int h = 0; h < 2; ++h)
                {
                    const auto mixed = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_load_ps (y + 4 * h), hV), _mm_load_ps (lineGain + 4 * h)),
                                                               _mm_mul_ps (_mm_load_ps (injectLeft + 4 * h), lV)),
                                                    _mm_mul_ps (_mm_load_ps (injectRight + 4 * h), rV));

                    // A numeric blow-up clears itself instead of ringing on (a NaN too).
                    const auto inRange = _mm_cmplt_ps (_mm_andnot_ps (signMask, mixed), limitV);
                    _mm_store_ps (v + 4 * h, _mm_and_ps (inRange, mixed));
                }

                for (int i = 0; i < numLines; ++i)
                    rows[i][linePos] = v[i];

                if (++linePos >= maxLineLength)
                    linePos = 0;
            }
        }

        if (outRight == nullptr)
        {
            for (int j = 0; j < n; ++j)
                outLeft[j] = (sumsLeft[j] + sumsRight[j]) * 0.5f;
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        // Less than a turn past the wrap, the remainder is the plain difference, which is
        // exact there: what fmod gives, without the library call.
        const auto advanced = lfoPhase[i] + count * lfoIncrement[i];
        lfoPhase[i] = advanced < twoPi ? advanced : advanced < 2.0 * twoPi ? advanced - twoPi : std::fmod (advanced, twoPi);
    }

    return true;
}
