#pragma once

// The two kits the engine's speed is measured on and its output bits are pinned with: the busy
// kit (every slot effect and the master bus on) and the plain kit (eight short one-shots at
// 44.1 kHz in a plain two-bar pattern, every effect at its default). The benchmarks and the
// tests build them from this one place, so that what is timed is what is pinned.
#include "core/ZembritProcessor.h"
#include "sound/FmVoice.h"
#include "sound/SoundRecipe.h"

#include <cmath>
#include <random>
#include <utility>

namespace zbkits
{
inline void setKitParameter (ZembritProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline void publishKitBuffer (ZembritProcessor& p, int slot, ZembritProcessor::SampleBuffer::Ptr b)
{
    const juce::SpinLock::ScopedLockType sl (p.bufferLock);
    p.sourceBuffers[(size_t) slot] = b;
}

/** Slots 0..6 hold 0.5 to 1 s sounds at 48 kHz: even slots a mono noise burst (a sampled hit),
    odd slots a stereo decaying tone with overtones (a rendered synth sound). Slot 7 plays a
    realtime FM note from the FM recipe at its defaults. Every slot runs its filter, equaliser,
    drive, delay, reverb, pan and width, the others duck under the kick, and the master
    equaliser, compressor and feedback stage are on. ratchet: hits per step. */
inline void configureBusyKit (ZembritProcessor& p, int ratchet)
{
    constexpr double sampleRate = 48000.0;
    std::mt19937 generator (5);
    p.loaderIdleEvent.wait (10000); // the construction's own requests are served first
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        ZembritProcessor::SampleBuffer::Ptr b (new ZembritProcessor::SampleBuffer());
        const int channels = s % 2 == 0 ? 1 : 2;
        const int length = (int) (sampleRate * (0.5 + 0.5 * s / 7.0));
        b->audio.setSize (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                const double envelope = std::exp (-4.0 * i / length);
                const double x = s % 2 == 0 ? generator() / 4294967296.0 - 0.5
                                            : 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * s + c) * t)
                                                  + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (330.0 + 97.0 * s) * t);
                b->audio.setSample (c, i, (float) (x * envelope));
            }
        b->numChannels = channels;
        b->numSamples = length;
        b->sampleRate = sampleRate;
        if (s == 7)
        {
            // The FM recipe with every row at its default, as a new FM sound starts.
            SoundRecipe recipe;
            recipe.kind = SoundKind::fm;
            recipe.version = 1;
            for (const auto& row : recipeParamTable (recipe.kind, 1))
                recipe.values.push_back (recipeParamFallback (row));
            b->fmSettings = fmSettingsFromRecipe (recipe);
            b->realtimeFm = b->fmSettings.enabled;
        }
        publishKitBuffer (p, s, b);

        for (const auto& [id, value] : { std::pair<const char*, float> { "eq", 1.0f }, { "drive", 0.4f },
                                         { "delay", 0.3f }, { "reverb", 0.3f }, { "trkPan", 0.3f },
                                         { "lpCutoff", 9000.0f }, { "hpCutoff", 40.0f } })
            setKitParameter (p, zembrit::slotParamId (id, s), value);
        p.eqBlocks[(size_t) s].bandCount = 2;
        p.eqBlocks[(size_t) s].gain[0] = 3.0f;
        p.eqBlocks[(size_t) s].changeCounter.increment();
        p.driveBlocks[(size_t) s].trackWidth = 1.3f;
        if (s > 0)
            p.driveBlocks[(size_t) s].sidechain = 0.3f;

        p.activeSteps[(size_t) s] = 0xffffffffu;
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        {
            p.stepRatchets[s][j] = ratchet;
            if (j % 8 == 5)
            {
                p.stepLocks[(int) StepLockKind::lp][s][j] = 3000.0f;
                p.stepLocks[(int) StepLockKind::level][s][j] = -10.0f;
                p.stepLocks[(int) StepLockKind::delay][s][j] = 0.8f;
                p.eqStepLocks[s][zembrit::eqLockBell1Gain][j] = -6.0f;
            }
        }
    }

    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].bandCount = 1;
    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].gain[0] = 2.0f;
    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].changeCounter.increment();
    setKitParameter (p, "compOn", 1.0f);
    setKitParameter (p, "comp", 0.5f);
    setKitParameter (p, "masterFdbk", 0.3f);
    setKitParameter (p, "shuffle", 0.4f);
}

/** The rate of the plain kit's sounds: a common drum kit's, so that in a 48 kHz host every
    voice converts the rate as it does for real files. */
constexpr double plainKitFileRate = 44100.0;

/** The plain kit's eight one-shots as a 16-bit mono file holds them: kick, snare, closed hat,
    open hat, three toms and a crash, short decaying tone and noise hits 0.2 to 1.5 s long. */
inline ZembritProcessor::SampleBuffer::Ptr plainKitSound (int slot)
{
    struct Hit
    {
        double seconds, decay, hz, drop, noise; // decay: the envelope's e-folds over the sound
    };
    static constexpr Hit hits[ZembritProcessor::numSlots] {
        { 0.5, 6.0, 50.0, 90.0, 0.05 },  // kick: a falling sine with a little click
        { 0.35, 7.0, 190.0, 30.0, 0.7 }, // snare: a tone under noise
        { 0.2, 9.0, 0.0, 0.0, 1.0 },     // closed hat
        { 0.8, 6.0, 0.0, 0.0, 1.0 },     // open hat
        { 0.7, 5.0, 90.0, 20.0, 0.1 },   // low tom
        { 0.6, 5.0, 125.0, 25.0, 0.1 },  // mid tom
        { 0.5, 5.0, 165.0, 30.0, 0.1 },  // high tom
        { 1.5, 5.0, 0.0, 0.0, 1.0 },     // crash
    };
    const auto& h = hits[slot];
    std::mt19937 generator ((unsigned) (11 + slot));
    const int length = (int) (plainKitFileRate * h.seconds);
    ZembritProcessor::SampleBuffer::Ptr b (new ZembritProcessor::SampleBuffer());
    b->audio.setSize (1, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / plainKitFileRate;
        const double envelope = std::exp (-h.decay * i / length);
        phase += 2.0 * juce::MathConstants<double>::pi * (h.hz + h.drop * std::exp (-t * 30.0)) / plainKitFileRate;
        const double noise = generator() / 4294967296.0 * 2.0 - 1.0;
        const double x = 0.8 * envelope * ((1.0 - h.noise) * std::sin (phase) + h.noise * noise);
        // As a 16-bit file reads: whole steps of 1 / 32768.
        b->audio.setSample (0, i, (float) (std::round (x * 32767.0) / 32768.0));
    }
    b->numChannels = 1;
    b->numSamples = length;
    b->sampleRate = plainKitFileRate;
    return b;
}

/** The plain kit: those sounds one per slot, a 2-bar pattern (kick on the beats, snare on 2 and
    4, closed hats on the eighths, the open hat, the toms and the crash once each), every effect
    at its default: no sends, slot equalisers off, no drive, pan 0, width 1, the master
    compressor off. */
inline void configurePlainKit (ZembritProcessor& p)
{
    p.loaderIdleEvent.wait (10000); // the construction's own requests are served first
    const auto steps = [] (std::initializer_list<int> list)
    {
        juce::uint32 bits = 0;
        for (int j : list)
            bits |= 1u << j;
        return bits;
    };
    const juce::uint32 patterns[ZembritProcessor::numSlots] {
        steps ({ 0, 4, 8, 12, 16, 20, 24, 28 }),
        steps ({ 4, 12, 20, 28 }),
        steps ({ 0, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 26, 28, 30 }),
        steps ({ 14 }),
        steps ({ 22 }),
        steps ({ 23 }),
        steps ({ 30 }),
        steps ({ 0 }),
    };
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishKitBuffer (p, s, plainKitSound (s));
        p.setPatternLength (s, 32);
        p.activeSteps[(size_t) s] = patterns[s];
    }
}
} // namespace zbkits
