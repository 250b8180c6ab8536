/*
 * The constructor prepares what depends on position alone: a permutation table, a brightness
 * profile, colour weights, the list of rim pixels and the grid cells around them. A call to
 * advance then evaluates two noise fields at those cells and turns them into colours at the listed
 * pixels. The fields must be updated before rendering, because render reads whatever they hold.
 * The pixel list has to stay in scan order, since findPixel runs a binary search on it.
 */
#include "ui/look/AnimatedBackdrop.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = 3.14159265358979323846f;

float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float smoothStep (float t) noexcept { return (3.0f - 2.0f * t) * t * t; }
// Its first and second derivatives are zero at 0 and 1, so the noise joins smoothly across lattice
// cells.
float fade (float t) noexcept { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

/** The eight gradient directions, 45 degrees apart. */
struct Gradients
{
    float x[8], y[8];
    Gradients()
    {
        for (int k = 0; k < 8; ++k)
        {
            x[k] = std::cos ((float) k * pi / 4.0f);
            y[k] = std::sin ((float) k * pi / 4.0f);
        }
    }
};
const Gradients& gradients()
{
    static const Gradients g;
    return g;
}
} // namespace

AnimatedBackdrop::AnimatedBackdrop()
    : fields (std::make_unique<Fields>()),
      image (juce::Image::ARGB, width, height, true)
{
    std::fill (std::begin (fields->warp), std::end (fields->warp), 0.0f);
    std::fill (std::begin (fields->tone), std::end (fields->tone), 0.0f);
    build();
}

AnimatedBackdrop::~AnimatedBackdrop() = default;

void AnimatedBackdrop::build()
{
    // A fixed shuffle (the minimal standard generator from a fixed seed), so every window
    // draws the same rim.
    std::array<std::uint8_t, 256> shuffled {};
    for (int i = 0; i < 256; ++i)
        shuffled[(size_t) i] = (std::uint8_t) i;
    // The 64-bit type holds the product before the modulo. The first step gives 1422014746, and
    // modulo 256 that is 26, so entries 255 and 26 swap first.
    std::int64_t a = 1234567;
    for (int i = 255; i >= 1; --i)
    {
        a = (a * 16807) % 2147483647;
        const int j = (int) (a % (i + 1));
        std::swap (shuffled[(size_t) i], shuffled[(size_t) j]);
    }
    // Stored twice so that gradientNoise can add a second coordinate without wrapping: its largest
    // index is 255 + 255 + 1 = 511.
    for (int k = 0; k < 512; ++k)
        perm[(size_t) k] = shuffled[(size_t) (k % 256)];

    for (int j = 0; j < profileSize; ++j)
    {
        // One full cosine period over 1024 steps. Entry 1024 repeats entry 0, so interpolation
        // across the wrap has no seam; entry 0 is about 0.995 and entry 512 is 0.
        const float c = 0.5f * std::cos (2.0f * pi * (float) j / 1024.0f) + 0.5f;
        const float b = clamp01 ((c - 0.4735f) / 0.55f);
        ringProfile[(size_t) j] = smoothStep (b);
    }

    static const int colours[7][3] = { { 228, 71, 80 }, { 252, 145, 39 }, { 252, 188, 0 }, { 255, 255, 81 },
                                       { 98, 152, 210 }, { 83, 80, 133 }, { 125, 72, 126 } };
    for (int ch = 0; ch < 3; ++ch)
    {
        // Weights in a channel add up to 1, so seven equal samples blend to a neutral grey in
        // render.
        float sum = 0.0f;
        for (auto& c : colours)
            sum += (float) c[ch] / 255.0f;
        for (int i = 0; i < 7; ++i)
            palette[(size_t) i][(size_t) ch] = ((float) colours[i][ch] / 255.0f) / sum;
    }

    std::vector<bool> marked ((size_t) (cellsAcross * cellsDown), false);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // A cheap first test. Even on a corner's diagonal the band ends about 7.2 units in, so
            // this margin loses no rim pixel.
            if (! (x < 9 || x > 591 || y < 9 || y > 511))
                continue;
            const float cx = (float) x + 0.5f, cy = (float) y + 0.5f;
            const float dx = std::min (cx, (float) width - cx), dy = std::min (cy, (float) height - cy);
            // Distance inward from the outline, whose corners have radius 16. Pixel (0, 0) gives
            // 16 - 21.9 = -5.9 and is dropped; on a straight left side x = 3 gives 3.5 and is the
            // last one kept.
            const float e = (dx < 16.0f && dy < 16.0f) ? 16.0f - std::hypot (16.0f - dx, 16.0f - dy)
                                                       : std::min (dx, dy);
            if (e < -1.0f || e > 3.5f)
                continue;

            RimPixel px;
            px.x = x;
            px.y = y;
            px.depth = clamp01 (e / 2.0f);
            // The nearer side decides which way the bevel faces, and a tie goes to the left or
            // right side.
            const float sx = dx <= dy ? (cx < 300.0f ? -1.0f : 1.0f) : 0.0f;
            const float sy = sx == 0.0f ? (cy < 260.0f ? -1.0f : 1.0f) : 0.0f;
            px.topEdge = sy < 0.0f;

            // The band is a bevel lit from the upper left.
            const float k = 0.9f * std::cos (pi * px.depth);
            // The slope leans outward at the edge, is flat halfway and leans inward at full depth.
            // At the outer edge the left side gets a shade of about 0.96, the right side about
            // 0.85.
            const float nx = k * sx, ny = k * sy;
            const float n = std::sqrt (nx * nx + ny * ny + 1.0f);
            const float light = (-0.45f * nx - 0.62f * ny + 0.64f) / n;
            px.shade = clamp01 (light) * 0.18f + 0.82f;

            // The glow is strongest at the corners and reaches 0 about 160 units along the top or
            // 139 down a side.
            const float u = clamp01 (std::max (1.2f * std::hypot (dx / 600.0f, dy / 520.0f),
                                               2.2f * std::min (dy / 520.0f, dx / 600.0f)) / 0.32f);
            px.glow = 1.0f - smoothStep (u);
            rimPixels.push_back (px);

            // Bilinear sampling in render needs all four surrounding grid points. The grid's spare
            // columns and rows keep the + 1 neighbours in range without a test.
            const int cell = x / 4 + (y / 4) * cellsAcross;
            for (int c : { cell, cell + 1, cell + cellsAcross, cell + cellsAcross + 1 })
                marked[(size_t) c] = true;
        }
    }
    for (int c = 0; c < (int) marked.size(); ++c)
        if (marked[(size_t) c])
            activeCells.push_back (c);
}

float AnimatedBackdrop::gradientNoise (float x, float y) const noexcept
{
    const float fx0 = std::floor (x), fy0 = std::floor (y);
    // The mask also wraps negative cells, -1 becoming 255, so the pattern repeats every 256 units.
    const int X = (int) fx0 & 255, Y = (int) fy0 & 255;
    const float fx = x - fx0, fy = y - fy0;
    const int A = perm[(size_t) X] + Y, B = perm[(size_t) X + 1] + Y;
    const auto& g = gradients();
    auto dot = [&g] (int k, float ox, float oy) { return g.x[k] * ox + g.y[k] * oy; };
    const float n00 = dot (perm[(size_t) A] & 7, fx, fy);
    const float n10 = dot (perm[(size_t) B] & 7, fx - 1.0f, fy);
    const float n01 = dot (perm[(size_t) A + 1] & 7, fx, fy - 1.0f);
    const float n11 = dot (perm[(size_t) B + 1] & 7, fx - 1.0f, fy - 1.0f);
    const float u = fade (fx), v = fade (fy);
    const float bottom = n00 + (n10 - n00) * u;
    const float top = n01 + (n11 - n01) * u;
    return bottom + (top - bottom) * v;
}

float AnimatedBackdrop::noise (float x, float y) const noexcept
{
    // The offsets keep the second octave's lattice from lining up with the first at the origin,
    // where both would be zero.
    return 0.5f * gradientNoise (x, y) + 0.25f * gradientNoise (2.03f * x + 17.1f, 2.03f * y + 9.7f);
}

void AnimatedBackdrop::updateFields (double time)
{
    // Folding the phase keeps it small enough for float to resolve fine steps.
    const float t = (float) std::fmod (time, 2000.0);
    const float b = 0.07f * t, c = 0.11f * t, d = 0.045f * t;
    for (const int n : activeCells)
    {
        const float u = (float) (n % cellsAcross) * 4.0f / 937.5f;
        const float v = (float) (n / cellsAcross) * 4.0f / 937.5f;
        const float g = 3.4f * noise (u + 5.2f - b, v + 1.3f + 0.5f * c) + v;
        const float h = 3.4f * noise (u + c, v - 0.6f * b) + u;
        // The results of the first noise calls serve as coordinates for the next ones, which bends
        // the pattern into folds.
        const float l = noise (h + 8.3f, g + 2.8f - d);
        fields->warp[n] = noise (2.2f * noise (h + 1.7f + d, g + 9.2f) + u, 2.2f * l + v);
        fields->tone[n] = gradientNoise (0.55f * u - 0.03f * t, 0.55f * v + 31.7f + 0.02f * t);
    }
}

void AnimatedBackdrop::render()
{
    struct Band { float lo, hi; float from[3], to[3]; };
    static const Band bands[4] = {
        { 0.0f, 0.3f, { 60, 62, 82 }, { 95, 97, 122 } },
        { 0.3f, 0.55f, { 95, 97, 122 }, { 157, 159, 176 } },
        { 0.55f, 0.78f, { 157, 159, 176 }, { 214, 215, 226 } },
        { 0.78f, 1.0f, { 214, 215, 226 }, { 255, 255, 255 } },
    };

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const float* warp = fields->warp;
    const float* tone = fields->tone;
    for (const auto& px : rimPixels)
    {
        const int n = px.x / 4 + (px.y / 4) * cellsAcross;
        // Position of the pixel's centre between grid points: x = 6 lies in column 1 at (2 + 0.5)
        // / 4 = 0.625.
        const float fx = ((float) (px.x % 4) + 0.5f) / 4.0f, fy = ((float) (px.y % 4) + 0.5f) / 4.0f;
        auto bilinear = [n, fx, fy] (const float* f) {
            const float top = f[n] + (f[n + 1] - f[n]) * fx;
            const float bottom = f[n + cellsAcross] + (f[n + cellsAcross + 1] - f[n + cellsAcross]) * fx;
            return top + (bottom - top) * fy;
        };
        const float W = 1.2f * bilinear (warp), T = bilinear (tone);

        const float m = clamp01 ((T + 0.1f) / 0.35f), q = clamp01 (2.0f * (T + 0.4f));
        float spread = (smoothStep (q) * 0.5f * px.glow + smoothStep (m) * 0.5f) * 0.6f + 0.4f;
        // With no spread the seven samples coincide, so the top edge stays grey.
        if (px.topEdge)
            spread = 0.0f;
        spread *= 0.186f;

        float sum[3] { 0.0f, 0.0f, 0.0f }, total = 0.0f;
        for (int i = 0; i < 7; ++i)
        {
            const float w = W + ((float) i / 6.0f - 0.5f) * spread;
            const float s = (w - std::floor (w)) * 1024.0f;
            // Rounding can bring the fraction up to exactly 1; the limit then reads entry 1024 in
            // full instead of running past the table.
            const int k = std::min ((int) s, 1023);
            const float p0 = ringProfile[(size_t) k], p1 = ringProfile[(size_t) std::min (k + 1, 1024)];
            const float ai = px.shade * (p0 + (p1 - p0) * (s - (float) k));
            total += ai;
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += ai * palette[(size_t) i][(size_t) ch];
        }
        const float avg = total / 7.0f;

        const Band& band = avg <= 0.3f ? bands[0] : avg <= 0.55f ? bands[1] : avg <= 0.78f ? bands[2] : bands[3];
        // An average of 0.425 lies halfway through the second band, giving a red base of 126 / 255
        // and, without a colour cast, an output of 99.
        const float f = clamp01 ((avg - band.lo) / (band.hi - band.lo));
        juce::uint8 out[3];
        for (int ch = 0; ch < 3; ++ch)
        {
            const float base = (band.from[ch] + (band.to[ch] - band.from[ch]) * f) / 255.0f;
            const int v = (int) (((sum[ch] - avg) * 2.336f + base) * 200.0f + 0.5f);
            out[ch] = (juce::uint8) juce::jlimit (0, 255, v);
        }
        auto* dest = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (px.x, px.y));
        // PixelARGB holds premultiplied colour; at alpha 255 the values need no scaling.
        dest->setARGB (255, out[0], out[1], out[2]);
    }
}

void AnimatedBackdrop::advance (double time)
{
    updateFields (time * 0.27);
    render();
    rendered = true;
}

const AnimatedBackdrop::RimPixel* AnimatedBackdrop::findPixel (int x, int y) const
{
    // The key is (y, x), matching the row-by-row order in which build adds pixels.
    const auto it = std::lower_bound (rimPixels.begin(), rimPixels.end(), std::make_pair (y, x),
                                      [] (const RimPixel& p, const std::pair<int, int>& key) {
                                          return std::make_pair (p.y, p.x) < key;
                                      });
    // The search yields the next pixel when there is no match: (300, 260) lands on (596, 260), so
    // both coordinates are checked.
    return it != rimPixels.end() && it->x == x && it->y == y ? &*it : nullptr;
}
