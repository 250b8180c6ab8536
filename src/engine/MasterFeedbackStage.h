#pragma once

#include <limits>
#include <vector>

/** The master bus's drive and feedback stage: the output is fed back into itself after
    1 to 500 ms through a bias-shifted, anti-aliased tanh saturator. Works in chunks of at most
    32 samples, so the shortest delay (32 samples) always reads finished samples. */
struct MasterFeedbackStage
{
    static constexpr int ringLength = 131072;
    static constexpr int maxChunk = 32;

    struct SaturatorState
    {
        float h = 0.12f;      // previous biased input
        float f = 0.0f;       // its antiderivative
        float y = 0.0f;       // previous saturator output
        float dcOut = 0.0f;   // DC blocker output
    };

    SaturatorState saturator[2];
    double sampleRate = 48000.0;
    float inputReference = 1.99526231f; // 10^0.3
    float outputTrim = 0.707945784f;    // 10^-0.15
    float drive = 0.0f;
    float driveCoefficient = 0.0f;
    float dcPole = 0.999f;
    std::vector<float> ring[2];
    int writePos = 0;
    float feedback = 0.0f;
    float delay = 0.0f; // samples; 0 = not yet set, so the first target is taken at once
    double delaySampleRate = 48000.0;
    float feedbackSmoothing = 0.0f;
    float delaySmoothing = 0.0f;
    float delayTargetFor = std::numeric_limits<float>::quiet_NaN(); // the buffer amount of delayTarget
    float delayTarget = 0.0f;

    MasterFeedbackStage();

    void prepare (double newSampleRate, float initialDrive);

    /** In place on count <= 32 samples: buffer 0..1 sets the delay (1 ms .. 500 ms), feedback
        the gain of what comes back. NaN or infinite input is taken as silence. */
    void process (float* left, float* right, int count, float driveAmount, float feedbackAmount, float buffer) noexcept;

    void resetSaturator() noexcept;
    void saturate (float* left, float* right, int count, float driveAmount) noexcept;

    /** ln cosh h, the antiderivative of tanh, in a form that does not overflow. Computed in
        double: the anti-aliased slope divides a difference of two such values by a tiny step,
        and float rounding of the sum would come out as audible noise on quiet signals. */
    static double antiderivative (double h) noexcept;
};
