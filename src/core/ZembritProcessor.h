#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterLayout.h"
#include "core/Relaxed.h"
#include "sound/FmSettings.h"
#include "sound/SampleRef.h"

#include <array>
#include <atomic>
#include <limits>

/** Settings a slot's rendering depends on; compared exactly, so a NaN field never matches. */
struct RenderSettings
{
    double stretch = 1.0;
    bool resynth = false;
    double bodyAir = 0.0;
    double snap = 1.0;
    double density = 1.0;
    double formant = 0.0;
    double pitch = 0.0;

    bool operator== (const RenderSettings& o) const
    {
        return stretch == o.stretch && resynth == o.resynth && bodyAir == o.bodyAir && snap == o.snap
            && density == o.density && formant == o.formant && pitch == o.pitch;
    }
    bool operator!= (const RenderSettings& o) const { return ! operator== (o); }
};

/** The instrument's processor: owns the parameters, the sequencer model, the effect records,
    the voices and units of the audio engine, the background threads and the sample buffers. */
class ZembritProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numSlots = zembrit::numSlots;
    static constexpr int numSteps = zembrit::numSteps;
    static constexpr int numLockKinds = 17;
    static constexpr int numEqLockRows = 6;

    /** One slot's sound, shared by reference count; replaced whole, never edited in place,
        and never released on the audio thread. */
    class SampleBuffer : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<SampleBuffer>;

        SampleBuffer() = default;
        ~SampleBuffer() override = default;

        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
        int numChannels = 1;
        int numSamples = 0;
        int sourceSamples = 0;
        float renderPitch = 0.0f;
        double stretch = 1.0;
        juce::String recipeText;
        const SampleBuffer* renderedFrom = nullptr; // identity only, never followed
        bool resynthesized = false;
        bool realtimeFm = false;
        FmSettings fmSettings;
        double fmGain = 1.0;

        JUCE_DECLARE_NON_COPYABLE (SampleBuffer)
    };

    struct SampleLoader : public juce::Thread
    {
        explicit SampleLoader (ZembritProcessor& p) : juce::Thread ("Zembrit samples"), owner (p) {}
        ~SampleLoader() override = default;
        void run() override { owner.runLoaderPass(); }
        ZembritProcessor& owner;
    };

    struct SlotRenderer : public juce::Thread
    {
        explicit SlotRenderer (ZembritProcessor& p) : juce::Thread ("Zembrit renders"), owner (p) {}
        ~SlotRenderer() override = default;
        void run() override { owner.runRendererPass(); }
        ZembritProcessor& owner;
    };

    /** The per-slot parameters whose raw values the audio thread reads, in resolving order. */
    enum RawSlotParam
    {
        rawTrimStart, rawTrimEnd, rawPitch, rawReverse, rawBright, rawAttack, rawDecay, rawLpCutoff,
        rawHpCutoff, rawLevel, rawTrkPan, rawRepeat, rawTapeStop, rawSlStretch, rawMute, rawSolo,
        rawDrive, rawDelay, rawReverb, rawEq, rawPhase, rawGate, rawSliceMode, rawMono, rawLoopOn,
        rawLoopStart, rawLoopEnd, rawLoopXfade, rawLoopPing,
        numRawSlotParams
    };
    enum RawGlobalParam { rawComp, rawCompOn, rawMasterDrive, rawMasterFdbk, rawMasterBfr, numRawGlobalParams };

    ZembritProcessor();
    ~ZembritProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Zembrit"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    bool isSlotSilenced (int slot) const;
    bool isSlotAudible (int slot) const;
    int selectedSlot() const;

    /** Processors alive in this process; the shared typefaces go when it returns to 0. */
    static int liveProcessorCount() { return liveProcessors.load(); }

    //==============================================================================
    // Sound sources: loader and renderer
    void assignDefaultSamples();
    void requestSlotLoad (int slot, const SampleRef& ref, bool force);
    void runLoaderPass();
    void runRendererPass();
    bool waitForRenderer();
    int getLoadStatus (int slot) const { return juce::isPositiveAndBelow (slot, numSlots) ? loadStatus[(size_t) slot].load() : 0; }
    bool isLoaderIdle() const { return loaderIdle.load(); }

    //==============================================================================
    // 2: editor keep-alive values
    juce::int32 diceTargetMask = 0;
    juce::int32 pageMode = 0;

    // 3: parameter tree
    juce::AudioProcessorValueTreeState parameters;

    // 4
    zembrit::Relaxed<juce::int32> chromaticMask { 0 };

    // 11: threads
    SampleLoader sampleLoader { *this };
    SlotRenderer slotRenderer { *this };

    // 12: renderer state
    juce::WaitableEvent rendererWake { false };
    juce::WaitableEvent rendererIdle { true };
    std::atomic<bool> rendererFlag { false };
    std::atomic<int> renderingSlot { -1 };
    std::atomic<int> rendererPassCounter { 0 };
    std::array<SampleBuffer::Ptr, numSlots> renderedBuffers;
    std::array<const SampleBuffer*, numSlots> renderedFrom {};

    // 13: loader state (the lock guards everything in this group but the statuses)
    juce::CriticalSection loaderLock;
    std::array<SampleRef, numSlots> slotSources;
    std::array<juce::String, numSlots> statusTexts;
    std::array<juce::uint32, numSlots> requestCounters {};
    std::array<juce::uint32, numSlots> servedCounters {};
    std::array<std::atomic<int>, numSlots> loadStatus {};
    int pendingAudition = -1;
    std::atomic<bool> loaderIdle { true };
    juce::WaitableEvent loaderIdleEvent { true };
    juce::Array<SampleBuffer::Ptr> retiredBuffers;

    // 14: sequencer model
    std::array<std::atomic<juce::uint32>, numSlots> activeSteps {};
    zembrit::Relaxed<float> stepVelocities[numSlots][numSteps][3];
    zembrit::Relaxed<juce::int32> stepRatchets[numSlots][numSteps];
    zembrit::Relaxed<juce::int32> stepGates[numSlots][numSteps];
    zembrit::Relaxed<float> stepPans[numSlots][numSteps];
    zembrit::Relaxed<juce::int32> patternLengths[numSlots];
    zembrit::Relaxed<float> stepLocks[numLockKinds][numSlots][numSteps];
    zembrit::Relaxed<float> shuffleStepLocks[numSteps];
    zembrit::Relaxed<float> feedbackStepLocks[numSteps];
    zembrit::Relaxed<float> eqStepLocks[numSlots][numEqLockRows][numSteps];
    zembrit::Relaxed<juce::int32> stepCycles[numSlots][numSteps];

    // 15: sequencer outputs and requests
    zembrit::Relaxed<juce::int64> loopIndices[numSlots];
    zembrit::Relaxed<juce::int32> playingSteps[numSlots];
    std::atomic<int> auditionRequest { -1 };
    std::atomic<bool> auditionThroughTrack { false };
    std::atomic<int> hitRequest { -1 };
    std::atomic<int> sliceAuditionRequest { -1 };
    std::atomic<bool> releaseRequest { false };
    std::atomic<bool> recordEnabled { false };
    zembrit::Relaxed<bool> transportPlaying { false };
    zembrit::Relaxed<double> playPositionBeats { 0.0 };
    zembrit::Relaxed<float> publishedShuffle { 0.0f };
    zembrit::Relaxed<float> outputPeak { 0.0f };
    zembrit::Relaxed<juce::int32> tempoTimes100 { 12000 };

    // 16: buffer hand-over
    juce::SpinLock bufferLock;
    SampleBuffer::Ptr pendingPreview, currentPreview;
    zembrit::Relaxed<juce::int32> lastTriggeredSteps[numSlots];
    std::array<SampleBuffer::Ptr, numSlots> loadedBuffers;

    // 17: audio-engine state
    std::atomic<float>* rawSlotParams[numSlots][numRawSlotParams] {};
    std::atomic<float>* rawGlobalParams[numRawGlobalParams] {};
    std::array<std::atomic<juce::int32>, numSlots> triggerCounts {};
    juce::int64 lastFiredHits[numSlots] {};

private:
    void writeSequencerDefaults();
    float rawSlotValue (int slot, RawSlotParam p) const
    {
        auto* v = rawSlotParams[slot][p];
        return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
    }

    static std::atomic<int> liveProcessors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembritProcessor)
};
