#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** The thin metal rim around the editor's edge: a 600 x 520 image whose only opaque pixels lie
    in a band within 3.5 units of the window's rounded outline. Its colours come from a
    domain-warped noise field that drifts with a phase, so the rim shimmers while the
    transport plays and stands still otherwise.

    Everything it draws is a pure function of the phase: two renders at one phase give the same
    image. Only the grid cells under the band are evaluated (about 1,700 of 152 x 132), and only
    the band's pixels are written. Message thread only. */
class AnimatedBackdrop
{
public:
    static constexpr int width = 600, height = 520;
    static constexpr int cellsAcross = 152, cellsDown = 132;
    static constexpr int profileSize = 1025;

    struct RimPixel
    {
        int x = 0, y = 0;
        float depth = 0.0f;   // 0..1, how far inside the rim
        float glow = 0.0f;    // 0..1
        bool topEdge = false;
        float shade = 1.0f;   // 0.82..1.0, the bevel's light
    };

    AnimatedBackdrop();
    ~AnimatedBackdrop();

    /** Moves the pattern to a time (seconds of playing) and renders the image. */
    void advance (double time);
    /** Two-octave gradient noise. */
    float noise (float x, float y) const noexcept;
    /** One octave of gradient noise. */
    float gradientNoise (float x, float y) const noexcept;
    void updateFields (double t);
    void render();

    /** The rim pixel at (x, y), or null when the pixel is not part of the band. */
    const RimPixel* findPixel (int x, int y) const;

    std::vector<RimPixel> rimPixels;     // scan order
    std::vector<int> activeCells;        // ascending
    struct Fields
    {
        alignas (32) float warp[cellsAcross * cellsDown];
        alignas (32) float tone[cellsAcross * cellsDown];
    };
    std::unique_ptr<Fields> fields;      // zeroed at construction
    std::array<float, profileSize> ringProfile {};
    std::array<std::array<float, 3>, 7> palette {};
    std::array<std::uint8_t, 512> perm {};
    juce::Image image;
    bool rendered = false;

private:
    void build();

    JUCE_DECLARE_NON_COPYABLE (AnimatedBackdrop)
};
