#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/AnalyserRing.h"
#include "core/EffectCache.h"
#include "core/ParameterCache.h"
#include "core/ParameterLayout.h"
#include "core/Relaxed.h"
#include "core/SlotEnvelope.h"
#include "core/SlotSlices.h"
#include "core/StepData.h"
#include "engine/Compressor.h"
#include "engine/DelayUnit.h"
#include "engine/DriveUnit.h"
#include "engine/EqUnit.h"
#include "engine/GlideFilter.h"
#include "engine/MasterFeedbackStage.h"
#include "engine/ReverbUnit.h"
#include "engine/SlotVoice.h"
#include "engine/TrackStageState.h"
#include "sound/FactorySounds.h"
#include "sound/FmSettings.h"
#include "sound/SampleRef.h"

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <vector>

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
    static constexpr int numLockKinds = zembrit::numStepLockKinds;
    static constexpr int numEqLockRows = zembrit::numEqLockRows;
    static constexpr int numEqBlocks = numSlots + 1; // the eight slots, then the master
    static constexpr int masterEqBlock = numSlots;

    /** One slot's sound, shared by reference count; replaced whole, never edited in place,
        and never released on the audio thread. */
    class SampleBuffer : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<SampleBuffer>;

        SampleBuffer() : serial (takeSerial()) {}
        ~SampleBuffer() override = default;

        /** Tells buffers apart for their whole life: an address can be reused once a buffer is
            freed, so a rendering that remembered its source by address could pass for the
            rendering of a newer, unrelated sound. Never 0. */
        const juce::uint64 serial;

        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
        int numChannels = 1;
        int numSamples = 0;
        int sourceSamples = 0;
        float renderPitch = 0.0f;
        double stretch = 1.0;
        juce::String recipeText;
        juce::uint64 renderedFrom = 0; // serial of the source buffer, 0 for none
        bool resynthesized = false;
        bool realtimeFm = false;
        FmSettings fmSettings;
        double fmGain = 1.0;

    private:
        static juce::uint64 takeSerial() noexcept
        {
            static std::atomic<juce::uint64> next { 1 };
            return next.fetch_add (1, std::memory_order_relaxed);
        }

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

    /** Marks the parameters that the user changed through the editor (or any other call on
        the message thread) since the last undo checkpoint. Changes from other threads, host
        automation on the audio thread above all, leave no mark: the undo history folds them
        into its snapshots so that undo never reverts them. */
    class UndoParamWatch : public juce::AudioProcessorParameter::Listener
    {
    public:
        UndoParamWatch() = default;
        ~UndoParamWatch() override = default;

        void parameterValueChanged (int parameterIndex, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        /** Message thread, before the watch is registered with any parameter. */
        void setCount (int numParameters);
        int getCount() const noexcept { return count; }
        bool isFlagged (int parameterIndex) const noexcept;
        void clearFlags() noexcept;

    private:
        // Set and cleared on the message thread only, so plain bytes serve.
        std::vector<juce::uint8> flags;
        int count = 0;
    };

    /** One undo step: the committed state before it (with changes that did not come from the
        user folded in), the state after it, and the slot selected when it was committed. */
    struct UndoEntry
    {
        juce::ValueTree before, after;
        juce::int32 selectedSlot = 0;
    };

    static constexpr int maxUndoSteps = 100;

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

    //==============================================================================
    // Parameter cache: effect parameters mirrored into the effect blocks.

    /** The parameter-tree listener of every cached parameter. Runs on whichever thread
        changes the parameter (host automation, often the audio thread; the message thread for
        the editor and state loads): one map lookup by id, one aligned store and atomic
        increments; no lock of ours and no allocation. JUCE 7's parameter tree calls it while
        holding its own per-parameter listener lock, so nothing called from here may wait for
        another thread that could be changing the same parameter. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Sends every cached field back to its parameter, notifying the host, with no gesture
        (after the effect blocks were read from a saved state). */
    void pushCachedParametersToHost();

    /** Sends the fields of one equaliser block that a panel edited in place to their
        parameters. `gestures` holds the parameters whose change gesture the caller has begun
        and not yet ended; a gesture is begun (once) for every parameter that this changes. The
        caller ends them and empties the list when the drag or click is over. */
    void setBoundParameters (const EqCache* block, juce::Array<juce::RangedAudioParameter*>& gestures);

    /** The parameter bound to a field of an effect block, or null. */
    juce::RangedAudioParameter* parameterForCacheValue (const void* field) const;

    /** A field's value in its parameter's own units: a delay division factor becomes its
        division index; anything else is returned unchanged. */
    float hostValueForCacheValue (const void* field, float x) const;

    const std::vector<ParameterCacheEntry>& getCacheRows() const noexcept { return cacheRows; }

    //==============================================================================
    bool isSlotSilenced (int slot) const;
    /** The same with the solo switches of all slots already looked at (a caller that asks
        for every slot looks once). */
    bool isSlotSilenced (int slot, bool anySolo) const noexcept;
    bool anySlotSoloed() const noexcept;
    bool isSlotAudible (int slot) const;

    //==============================================================================
    // Sequencer model. Slots 0..7 and steps 0..31 unless said otherwise. Nothing here takes
    // a lock: every element is one 32-bit (or 64-bit) value stored whole; single active bits
    // change with atomic OR and AND so that a bit set on one thread is never lost by a
    // concurrent bit change on another.

    StepData readStep (int slot, int step) const;
    /** Stores every field as given, the shared shuffle and feedback locks of the step number
        included; nothing is clamped. */
    void writeStep (int slot, int step, const StepData& data);

    float getStepLock (StepLockKind kind, int slot, int step) const;
    void setStepLock (StepLockKind kind, int slot, int step, float value);
    float getShuffleLock (int step) const;
    void setShuffleLock (int step, float value);
    float getFeedbackLock (int step) const;
    void setFeedbackLock (int step, float value);
    void clearTimeLock (int slot, int step);
    /** Moves the step's time lock by deltaMs, within 98 % of a sixteenth at the current tempo;
        a result of 0 leaves no lock. */
    void nudgeStepTime (int slot, int step, double deltaMs);
    /** Every value lock but the slice lock, and every equaliser lock, of the step. */
    void clearStepLocks (int slot, int step);
    /** clearStepLocks in every slot, plus the shared shuffle and feedback locks of the step. */
    void clearStepLocksInAllSlots (int step);
    bool hasEqLock (int slot, int step) const;
    /** Bit n set when step n carries a value lock other than its slice lock, an equaliser
        lock, or a shared shuffle or feedback lock. */
    juce::uint32 lockedStepsMask (int slot) const;
    /** When bell 0 or 1 of the slot's equaliser goes, the remaining bell keeps its locks. */
    void removeEqBandLocks (int slot, int bell);

    void setPatternLength (int slot, int length);
    int getPatternLength (int slot) const;
    /** The least common multiple of the slot's cycle lengths (1 when none, at most 840). */
    int cycleProduct (int slot) const;
    /** The pattern length times its cycle product, at most 512 whole patterns' worth. */
    int patternLengthWithCycles (int slot) const;

    int selectedSlot() const;
    static juce::String defaultSlotName (int slot);
    juce::String getSlotName (int slot) const;
    void setSlotName (int slot, const juce::String& name);
    void setChromaticMask (juce::int32 mask);
    int getSlotTriggerCount (int slot) const;
    int playingStepOfSelectedSlot() const;
    void requestSliceAudition (int slot, int slice);

    //==============================================================================
    // Selected-slot edits (message thread). Operations that take a step number 1..32 say so;
    // the others take a step index 0..31.

    void clearPattern();
    /** Every step of the selected slot gets velocities 127, ratchet 1 and gate 1; then the mask
        is stored whole. */
    void setSelectedPattern (juce::uint32 mask);
    juce::uint32 getActiveSteps() const;
    void setStepActive (int stepNumber, bool on);
    void getStepVelocities (std::array<float, numSteps * 3>& out) const;
    void setStepVelocity (int stepNumber, int hit, float value);
    void getStepRatchets (std::array<int, numSteps>& out) const;
    int getStepRatchet (int stepNumber) const;
    /** 1 -> 2 -> 3 -> 1; a new hit starts at the first hit's velocity. */
    void cycleStepRatchet (int stepNumber);
    void getStepGates (std::array<int, numSteps>& out) const;
    void setStepGate (int step, int steps);
    void getStepPans (std::array<float, numSteps>& out) const;
    void setStepPan (int stepNumber, float pan);

    /** How many steps a gated hit on the step lasts: its gate, but never past the pattern end
        nor past the next active step. Any thread. */
    int effectiveGateSteps (int slot, int step) const;
    /** The time in beats of sequencer step n (may be negative or beyond the pattern), with odd
        steps delayed by the shuffle: the step's shared shuffle lock, else the published amount.
        Any thread. */
    double stepTimeWithShuffle (juce::int64 n, int length, double stepLength) const;
    /** Live record (audio thread): writes an editor hit into the step nearest to the play
        position while record is on and the host plays. */
    void recordHitAtPlayPosition (int slot);

    /** Processors alive in this process; the shared typefaces go when it returns to 0. */
    static int liveProcessorCount() { return liveProcessors.load(); }

    //==============================================================================
    // Saved state: the host block, the state tree and its upgrades. The host's or the
    // editor's thread, never the audio thread, which keeps playing meanwhile and may hear one
    // block of mixed old and new values.

    /** A full copy of the live state for saving: the parameter tree with every sequencer,
        effect, envelope, slice and source property set. The live state is only read. */
    juce::ValueTree buildStateTree();

    /** The given tree itself (shared, not copied) becomes the live state, after trees of
        older versions were upgraded in it; every sequencer, effect, envelope, slice and source
        value is then read back from it and the slots' sounds are requested. Never fails: a
        missing or malformed property takes its default; a parameter missing from the tree
        keeps its current value. */
    void loadStateTree (juce::ValueTree tree);

    /** Reads the sequencer properties of the live tree into the model, then the effect blocks. */
    void readSequencerState();

    /** Sets the effect, envelope and slice properties of a tree being built. */
    void writeEffectBlocks (juce::ValueTree& tree) const;

    /** Reads the effect, envelope and slice properties of the loaded tree (a missing property
        gives the fields it covers their defaults), then sends the cached fields to the host. */
    void readEffectBlocks (const juce::ValueTree& tree);

    //==============================================================================
    // Pattern text and fill patterns (message thread). The pattern that a slot does not show
    // lives as pattern text in the state tree, so it is saved and undone with everything else.

    /** The slot's whole pattern (length and every step) as one line beginning "p1 ". */
    juce::String writePatternText (int slot) const;
    /** Replaces the slot's pattern from pattern text; any other text changes nothing. The
        shared shuffle and feedback locks are not part of the text and stay. */
    void readPatternText (int slot, const juce::String& text);

    using PatternSteps = std::array<StepData, numSteps>;
    /** Pattern text of steps and a length, as writePatternText gives it for a slot. */
    static juce::String formatPatternSteps (const PatternSteps& steps, int length);
    /** Reads pattern text into steps (fields the text lacks, the shared locks, stay) and the
        length; false, with nothing changed, for any other text. */
    static bool parsePatternSteps (const juce::String& text, PatternSteps& steps, int& length);

    /** The name with the slot index appended ("fillOn3"). */
    static juce::Identifier slotKey (const juce::String& name, int slot);

    bool isFillOn (int slot) const;
    bool hasFillPattern (int slot) const;
    juce::String getFillMainText (int slot) const;
    /** Switches the slot between its main pattern and its fill. */
    void toggleFill (int slot);
    /** Brings the main pattern back while the fill is shown, keeping the fill as it was left. */
    void restoreMainPattern (int slot);
    /** Drops both stored patterns; the shown one stays as the slot's only pattern. */
    void clearFill (int slot);

    //==============================================================================
    // Undo history (message thread). Works on snapshots of the whole state tree: a checkpoint
    // commits a step once the state changed and then stood still for one checkpoint interval,
    // so one drag becomes one step.

    /** The state tree with the selected slot, the editor width and every slot's repeat and
        tape-stop parameters neutralised: they neither make steps nor are ever undone. */
    juce::ValueTree takeUndoSnapshot();

    /** Same type, the same properties with equal values, and children that match by "id"
        (by position for children without one), recursively. */
    static bool treesEquivalent (const juce::ValueTree& a, const juce::ValueTree& b);

    /** The child at the hint index when its "id" is the id, else the first child with that
        "id", else an invalid tree. */
    static juce::ValueTree findChildById (const juce::ValueTree& tree, const juce::String& id, int hintIndex);

    /** Called a few times a second by the editor; userActed: the user's last input in the
        editor lies less than 3 s back. Without it a settled change becomes the committed state
        without a step. */
    void checkpointUndo (bool userActed);

    /** Takes back the newest step (committing an unsettled edit first, so that it is the one
        undone), leaving later changes of other values alone. Returns the slot selected when
        the step was committed, or -1 when there was nothing to undo. */
    int undo();

    bool canUndo() const noexcept { return ! undoHistory.empty(); }

    //==============================================================================
    // Sound sources: the loader thread and the buffer hand-over. A slot's status is a plain
    // int: 0 empty, 1 queued or loading, 2 ready, 3 file missing, 4 failed (see its text).

    /** The loader's idle wait, swapped in tests so that the poll interval passes without
        sleeping. waitForWake returns true when a request woke the loader, false when the time
        ran out; a negative timeout waits for a wake only. */
    class LoaderClock
    {
    public:
        virtual ~LoaderClock() = default;
        virtual bool waitForWake (juce::Thread& loader, int timeoutMs) = 0;
    };

    /** How long the idle loader waits before it looks again for missing files or for kept
        buffers that nothing plays any more. */
    static constexpr int loaderPollMs = 5000;

    /** Every slot's source from the state tree; an empty one takes the first usable sound of
        the slot's factory folder, chosen on the loader thread once the factory sounds are
        written. Unchanged sources that are loaded or loading stay as they are. */
    void assignDefaultSamples();
    /** Asks the loader to give the slot the first usable sound of its factory folder, chosen
        after the missing factory sounds are written; any later request for the slot replaces
        this one. A slot that is empty shows status 1 meanwhile. */
    void requestDefaultSound (int slot);
    /** Makes source the slot's newest request when force is set, the source changed or the
        slot is empty. The slot's published sound stays until the loader replaces it. */
    void requestSlotLoad (int slot, const SampleRef& ref, bool force);
    /** Loads every slot that is missing its file or failed again. */
    void retryFailedSlots();
    SampleRef getSlotSource (int slot) const;
    juce::String getSlotStatusText (int slot) const;
    int getSlotStatus (int slot) const noexcept
    {
        return juce::isPositiveAndBelow (slot, numSlots) ? slotStatuses[(size_t) slot].load (std::memory_order_relaxed) : 0;
    }
    /** The buffer to play: the rendering when it was made from the current source buffer,
        else the source buffer. Never called on the audio thread (it may drop references). */
    SampleBuffer::Ptr getSlotBuffer (int slot) const;
    int slotSampleLength (int slot) const;
    /** The stretch that makes the slot's sound 15 s long, within 1..10; 10 for no sound. */
    double maxStretchForSlot (int slot) const;
    void stopPreview() noexcept { stopPreviewRequest = true; }
    /** Plays the slot's sound once: now, or when the slot's pending load becomes ready. */
    void requestAudition (int slot, bool throughTrack);
    /** Swaps the loader's idle wait (null: the thread's own wait). The clock must outlive the
        processor or be swapped back before it goes. */
    void setLoaderClock (LoaderClock* clock) noexcept;

    void runLoaderPass();
    /** Loader thread, before anything else: writes the factory sounds missing from the user's
        factory folders (once for each processor). */
    void writeFactorySounds();
    /** Loader thread: the pending default-sound requests become requests for the chosen
        files. False when there were none. */
    bool servePendingDefaults();
    void loadSlotSource (int slot, const SampleRef& source, juce::uint32 requestId);
    /** newSource null: the slot keeps its requested source. */
    void publishSlotResult (int slot, SampleBuffer::Ptr buffer, juce::uint32 requestId, int status,
                            const juce::String& statusText, const SampleRef* newSource);
    /** requestSlotLoad's rule with loaderLock held; true when the request was counted (the
        loader must be woken). */
    bool requestSlotLoadLocked (int slot, const SampleRef& ref, bool force);
    /** Requests again every missing slot whose file is back at one of its known places. */
    void searchMissingFiles();
    void runRendererPass();
    /** True once the renderer has finished two more passes that left nothing pending; false
        when its thread is not running or after timeoutMs. */
    bool waitForRenderer (int timeoutMs = 60000, int pollMs = 20);
    /** The settings a slot's parameters ask for, and those its render would use for a source
        (stretch limited by the source's length, a recipe's own pitch). */
    RenderSettings readRenderSettings (int slot) const;
    RenderSettings slotRenderSettings (int slot, const SampleBuffer* source) const;
    /** The cancel check of a render under way: the thread must exit, the settings moved or the
        slot's source changed. */
    bool shouldCancelRender (int slot, const RenderSettings& settings, const SampleBuffer* source) const;
    /** While held (a STRETCH or PITCH drag), recipe sounds are not rendered again. */
    void setRenderHold (bool hold) { renderHold = hold; }
    void wakeRenderer() { rendererWakeEvent.signal(); }
    bool isLoaderIdle() const { return loaderIdle.load(); }

    //==============================================================================
    // 2: editor keep-alive values
    juce::int32 diceTargetMask = 0;
    juce::int32 pageMode = 0;

    // 3: parameter tree (the editor's panels know it as parameterTree)
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioProcessorValueTreeState& parameterTree { parameters };

    // 4
    zembrit::Relaxed<juce::int32> chromaticMask { 0 };

    // 5: slices
    std::array<SlotSlices, numSlots> slotSlices;

    // 6: effect cache blocks
    std::array<DelayCache, numSlots> delayBlocks;
    std::array<ReverbCache, numSlots> reverbBlocks;
    std::array<DriveCache, numSlots> driveBlocks;
    std::array<EqCache, numEqBlocks> eqBlocks;

    // 7: analyser feed
    AnalyserRing analyserRing;

    // 8: envelopes
    std::array<SlotEnvelope, numSlots> ampEnvelopes;
    std::array<SlotEnvelope, numSlots> pitchEnvelopes;

    // 9: parameter cache (filled by bindParameters, read-only afterwards, so lookups from any
    // thread need no lock)
    std::map<const EqCache*, std::vector<int>> cacheRowsByBlock;
    zembrit::ChangeCounter parameterChangeCounter;
    std::vector<ParameterCacheEntry> cacheRows;
    std::map<juce::String, int> cacheRowById;
    std::map<const void*, int> cacheRowByField;

    // 10: undo
    std::vector<UndoEntry> undoHistory;      // oldest first
    juce::ValueTree undoCommitted;           // the snapshot the newest step ends in
    juce::ValueTree undoLastSeen;            // the snapshot of the previous checkpoint
    UndoParamWatch undoParamWatch;
    std::map<juce::String, int> paramIndexById;

    // 11: threads
    SampleLoader sampleLoader { *this };
    SlotRenderer slotRenderer { *this };

    // 12: renderer state
    enum RenderParam { renderStretch, renderResynth, renderBodyAir, renderSnap, renderDensity, renderFormant,
                       renderPitch, numRenderParams };
    using RenderParamRow = std::array<std::atomic<float>*, numRenderParams>;
    std::array<RenderParamRow, numSlots> findRenderParams();

    juce::WaitableEvent rendererWakeEvent { false };
    juce::WaitableEvent rendererIdleEvent { true };
    std::atomic<bool> renderHold { false };
    std::atomic<int> renderingSlot { -1 };
    std::atomic<int> renderPassCounter { 0 };  // passes that left nothing pending
    std::atomic<int> renderPassesRun { 0 };    // every pass, pending or not
    std::array<SampleBuffer::Ptr, numSlots> renderedBuffers;
    std::array<juce::uint64, numSlots> renderedSources {}; // serials of the source buffers, 0 for none
    /** The renderer's millisecond clock for the settle time of recipe sounds (tests step it). */
    std::atomic<juce::uint32 (*)()> renderClock { &juce::Time::getMillisecondCounter };
    std::array<RenderParamRow, numSlots> renderParams = findRenderParams();

    // 13: loader state, guarded by loaderLock but for the statuses, which are written under
    // it and read without it
    juce::CriticalSection loaderLock;
    std::array<SampleRef, numSlots> slotSources;
    std::array<juce::String, numSlots> slotStatusTexts;
    std::array<juce::uint32, numSlots> requestCounters {};
    std::array<juce::uint32, numSlots> servedCounters {};
    std::array<std::atomic<int>, numSlots> slotStatuses {};
    // Checked against the status and stored under the lock, so that an audition asked for
    // while the load is being published is neither lost nor fired by a later, unrelated load.
    int pendingAudition = -1;
    // A slot's default-sound request that the loader has not served: none, asked while the
    // slot had a status other than 0, or asked while it was empty (its status then reads 1).
    enum class PendingDefault : juce::uint8 { none, keepStatus, fromEmpty };
    std::array<PendingDefault, numSlots> pendingDefaults {};
    FactorySoundsWrite factorySoundsWrite; // the loader's pass of writeFactorySounds
    std::atomic<bool> loaderIdle { true };
    juce::WaitableEvent loaderIdleEvent { true };
    // Replaced buffers (loaded sounds and previews) until nothing else refers to them, so that
    // the audio thread never drops the last reference.
    juce::Array<SampleBuffer::Ptr> keepList;
    std::atomic<LoaderClock*> loaderClock { nullptr };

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
    zembrit::Relaxed<juce::int64> (&loopPass)[numSlots] { loopIndices }; // the cycle box's name for it
    zembrit::Relaxed<juce::int32> playingSteps[numSlots];
    std::atomic<int> auditionRequest { -1 };
    std::atomic<bool> auditionThroughTrack { false };
    std::atomic<int> hitRequest { -1 };
    std::atomic<int> sliceAuditionRequest { -1 };
    std::atomic<bool> releaseRequest { false };
    std::atomic<bool> recordEnabled { false };
    zembrit::Relaxed<bool> transportPlaying { false };
    zembrit::Relaxed<double> playPositionBeats { 0.0 };
    zembrit::Relaxed<double> publishedShuffle { 0.0 };
    zembrit::Relaxed<float> outputPeak { 0.0f };
    zembrit::Relaxed<juce::int32> tempoTimes100 { 12000 };

    // 16: buffer hand-over
    juce::SpinLock bufferLock;
    SampleBuffer::Ptr pendingPreview, currentPreview;
    zembrit::Relaxed<juce::int32> lastTriggeredSteps[numSlots];
    std::array<SampleBuffer::Ptr, numSlots> sourceBuffers;

    // 17: audio-engine state
    std::atomic<float>* rawSlotParams[numSlots][numRawSlotParams] {};
    std::atomic<float>* rawGlobalParams[numRawGlobalParams] {};
    std::array<std::atomic<juce::int32>, numSlots> triggerCounts {};
    zembrit::Relaxed<juce::int64> lastFiredHits[numSlots];

    //==============================================================================
    // 17: audio engine, voices and triggering. The block callback calls these on the audio
    // thread, in this order: audioSelectedSlot, pickUpBlockBuffers, servePreviewRequests,
    // serveAuditionRequest, (the sequencer, through triggerSlot), serveRequestsAfterSequencer,
    // then syncEnvelopeCopies, renderSlotVoices per slot, renderPreviewVoices, and last
    // endBlockBuffers. None of them allocates or locks, but for the buffer spin lock held
    // while the buffer references are copied.

    using SlotVoice = BasicSlotVoice<SampleBuffer>;
    static constexpr int voicesPerSlot = 32;
    static constexpr int bufferHistoryDepth = 4;

    /** A per-slot parameter's raw value, 0 when missing (any thread, plain read). */
    float rawSlotParameter (int slot, RawSlotParam p) const noexcept { return rawSlotValue (slot, p); }

    /** The selected slot, read without a lookup by name. */
    int audioSelectedSlot() const noexcept;

    /** Takes each slot's buffer for this block and the pending preview under the buffer spin
        lock, then updates each slot's history of its newest buffers: a buffer new to the
        history pushes out the oldest, and the voices still reading that one stop first.
        Returns whether a new preview buffer was taken. */
    bool pickUpBlockBuffers() noexcept;
    /** The slot's buffer for this block, or null (valid until endBlockBuffers). */
    const SampleBuffer* blockBuffer (int slot) const noexcept
    {
        return juce::isPositiveAndBelow (slot, numSlots) ? blockBuffers[(size_t) slot] : nullptr;
    }
    void endBlockBuffers() noexcept;

    /** The stop-preview request, then a newly taken preview. */
    void servePreviewRequests (bool newPreviewTaken) noexcept;
    void serveAuditionRequest() noexcept;

    /** Starts a sound on the slot at an output sample of this block, choosing (or stealing) one
        of its voices; step is 0..31 or -1. */
    void triggerSlot (int slot, int offset, float gain, const SampleBuffer* buffer, int step,
                      const TriggerInfo& info) noexcept;

    /** The editor's hit (with live record), slice-audition and release requests, then the
        block's MIDI, for the slot that was selected at the block start. */
    void serveRequestsAfterSequencer (const juce::MidiBuffer& midi, int numSamples, int selected) noexcept;
    void serveHitRequest() noexcept;
    void serveSliceAuditionRequest() noexcept;
    void serveReleaseRequest() noexcept;
    void serveMidi (const juce::MidiBuffer& midi, int numSamples, int selected) noexcept;

    /** Refreshes the voices' copies of the sixteen envelopes. */
    void syncEnvelopeCopies() noexcept;
    /** Adds every active voice of the slot to the two channels. */
    void renderSlotVoices (int slot, float* left, float* right, int numSamples) noexcept;
    /** Adds the preview and the audition voices; false when neither sounds. */
    bool renderPreviewVoices (float* left, float* right, int numSamples) noexcept;
    void stopSlotVoices (int slot) noexcept;

    /** Message thread: hands a preview buffer to the audio thread. Every preview that this
        replaces goes to the retired-buffer list, so that the audio thread, which may still be
        playing any of them, never drops the last reference. */
    void setPreviewBuffer (SampleBuffer::Ptr buffer);
    /** Message or loader thread: frees the retired buffers that nothing else refers to. */
    void freeRetiredBuffers();

    double sampleRate = 44100.0;
    std::atomic<float>* rawSelectedSlot = parameters.getRawParameterValue ("instrumentType");
    std::array<VoiceEnvelope, numSlots> ampEnvelopeCopies = flatEnvelopeCopies (1.0f);
    std::array<VoiceEnvelope, numSlots> pitchEnvelopeCopies = flatEnvelopeCopies (0.0f);
    // Never a counter value the envelopes reach, so the first block takes every envelope.
    std::array<juce::int32, numSlots> ampEnvelopeSeen = unseenCounters();
    std::array<juce::int32, numSlots> pitchEnvelopeSeen = unseenCounters();
    SlotVoice slotVoices[numSlots][voicesPerSlot];
    // Bit i of a slot's mask is set for every voice i of its bank that may be sounding: set
    // when triggerSlot starts the voice (the only way a bank's voice starts), cleared by the
    // render once the voice has ended. The renders look at those voices only.
    std::uint32_t slotVoiceMasks[numSlots] {};
    static_assert (voicesPerSlot <= 32, "a slot's voices must fit its mask");
    int voiceStartCounter = 0;
    std::array<std::array<SampleBuffer::Ptr, bufferHistoryDepth>, numSlots> bufferHistory; // newest first
    std::array<const SampleBuffer*, numSlots> blockBuffers {};
    SlotVoice previewVoice;
    SampleBuffer::Ptr previewBuffer;
    std::atomic<bool> stopPreviewRequest { false };
    SlotVoice auditionVoice;
    int auditionVoiceSlot = -1;

    //==============================================================================
    // 17: block processing and the sequencer clock. Audio thread, but for prepareToPlay and
    // releaseResources; the values published for the editor are plain stores that it polls.

    static constexpr int maxStepEventsPerSlot = 64;

    /** How long the first block after the host switches to offline rendering waits for the
        background threads, so that the render hears every requested sound. Tests shorten it. */
    struct OfflineWaitLimits
    {
        int loaderMs = 30000;   // for the loader to become idle
        int rendererMs = 60000; // for two more renderer passes
        int pollMs = 20;        // between two looks at the renderer's pass counter
    };

    /** The first hit of the last step a slot fired: what a tape stop replays when no step
        plays at its boundary. */
    struct LastHitRecord
    {
        int step = -1;
        float gain = 1.0f;
        bool plain = false;
    };

    /** The offline wait: on the first offline block only, else nothing. Blocks the audio
        thread, within the limits. */
    void waitForBackgroundThreadsOffline();
    /** The host transport, mute and solo, then the stopped handling or the sequencer clock,
        which starts the block's hits and fills its step events. */
    void runTransportAndClock (int numSamples) noexcept;
    /** A stopped transport: looping voices end, the published steps and the loopers stop,
        and the chains drop the step locks they hold. */
    void handleStoppedTransport() noexcept;
    /** Envelope copies, the eight slot chains and their mix, the master bus and the previews. */
    void runMixingRoad (juce::AudioBuffer<float>& output, int numSamples) noexcept;
    // A slot's chain runs in phases over all slots, so that two slots' units can run side by
    // side: the voices and the block's locks, the track filters, the loopers, the equalisers,
    // drive, sends and pan, the delay and reverb returns, and last, slot by slot in
    // order, level, width, the side chain and the mix. Each slot's samples go through the same
    // operations in the same order as in a chain run slot after slot.

    /** Renders the slot's voices into its road's track and collects its stage locks. False
        when the slot has no sound this block. */
    bool startSlotChain (int slot, int numSamples) noexcept;
    /** The track filters of the sounding slots, four or two slots at a time. */
    void runTrackFilters (int numSamples) noexcept;
    /** The looper, then the track filter's check. False when the slot adds nothing to this
        block (a track filter that blew up). */
    bool runSlotLooper (int slot, int numSamples) noexcept;
    /** The equalisers of the sounding slots with their locks, two slots at a time. */
    void runSlotEqualisers (int numSamples) noexcept;
    /** The drives of the sounding slots, two slots at a time. */
    void runSlotDrives() noexcept;
    /** Sends and pan. */
    void runSlotFront (int slot, int numSamples) noexcept;
    /** The delay and reverb units of the sounding slots, their returns added to the tracks. */
    void runSlotReturns (int numSamples) noexcept;
    /** Level and width, which act on the returns too. */
    void runSlotBack (int slot, int numSamples) noexcept;
    /** Calls run (first, second) for the sounding slots two by two in slot order, and
        run (last, -1) for one left over. */
    template <typename Run>
    void forSoundingSlotPairs (Run&& run) noexcept
    {
        int waiting = -1; // a sounding slot waiting for a partner
        for (int s = 0; s < numSlots; ++s)
        {
            if (! slotRoads[(size_t) s].sounding)
                continue;

            if (waiting < 0)
            {
                waiting = s;
                continue;
            }

            run (waiting, s);
            waiting = -1;
        }

        if (waiting >= 0)
            run (waiting, -1);
    }
    /** Adds the slot's track to the output with the slot's mute ramp. */
    void mixSlotIntoOutput (int slot, const juce::AudioBuffer<float>& track, juce::AudioBuffer<float>& output,
                            int numSamples) noexcept;
    /** The master bus on the summed slots: equaliser, compressor, feedback stage, master
        volume and the peak meter. Left to the mixing road; the output passes unchanged. */
    void processMasterBus (juce::AudioBuffer<float>& output, int numSamples) noexcept;
    /** Adds the preview and audition voices after the master bus. */
    void addPreviewVoices (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    OfflineWaitLimits offlineWaitLimits;
    bool offlineWaitDone = false;
    bool wasPlaying = false;
    double lastBlockEndBeat = -1.0e18;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> shuffleSmoother;
    juce::int64 blockStartSample = 0; // output samples since prepareToPlay
    std::array<bool, numSlots> slotSilenced {};        // mute or solo wants the slot silent
    std::array<bool, numSlots> slotSilencedApplied {}; // what the mix applies now
    std::array<int, numSlots> muteSwitchOffsets { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<float, numSlots> muteGains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<SlotLooper, numSlots> slotLoopers;
    std::array<LastHitRecord, numSlots> lastHitRecords;
    int currentSixteenth = -1; // floor (4 x block start beat) mod 32 while playing
    std::atomic<float>* rawShuffle = parameters.getRawParameterValue ("shuffle");

    // This block's step events per slot, in the order the clock found them.
    StepEvent stepEvents[numSlots][maxStepEventsPerSlot];
    std::array<int, numSlots> stepEventCounts {};

    // Published for the editor.
    zembrit::Relaxed<juce::int32> looperSteps[numSlots] { -1, -1, -1, -1, -1, -1, -1, -1 };
    zembrit::Relaxed<float> looperBeats[numSlots] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };

    // The slot chains.
    std::array<GlideFilter, numSlots> trackFilters;
    std::array<juce::AudioBuffer<float>, numSlots> looperRings; // 4 s, written modulo its length
    std::array<EqUnit, numSlots> slotEqUnits;
    std::array<DriveToneUnit, numSlots> driveToneUnits;
    std::array<DriveUnit, numSlots> driveUnits;
    std::array<TrackSendState, numSlots> trackSendStates;
    std::array<float, numSlots> trackPans {};
    std::array<DelayUnit, numSlots> delayUnits;
    std::array<ReverbUnit, numSlots> reverbUnits;
    std::array<TrackLevelState, numSlots> trackLevelStates;
    juce::AudioBuffer<float> slotSum, eqScratch, previewMix;

    /** One slot's block on its way through the chain: its track, its two sends and its locks,
        kept apart for every slot so that the chain can run in phases over all slots. */
    struct SlotRoad
    {
        juce::AudioBuffer<float> track, delaySend, reverbSend, postEq; // postEq: the drive's dry copy
        TrackFilterLockEvents filterLocks;
        EqLockEvents eqLocks;
        bool sounding = false;
        bool sendsSilent = false; // both sends hold +0 throughout this block
    };
    std::array<SlotRoad, numSlots> slotRoads;

    //==============================================================================
    // 17: the mixing road's side chain and master bus (audio side; sized by prepareToPlay).

    /** Envelope follower of the kick slot's output, for the other slots' ducking. */
    struct KickFollower
    {
        double attack = 0.0;
        double release = 0.0;
        double state = 0.0;
    };

    /** The kick level in dB per sample of this block, from sidechainSource. */
    void computeKickEnvelope (int numSamples) noexcept;
    /** The mixing road's kick follower: computeKickEnvelope, but while no slot ducks only the
        follower moves on, and the decibels are made should a slot ask for them. */
    void followKick (int numSamples) noexcept;
    /** The follower over the block from its state at the block's start, with its decibels. */
    void writeKickEnvelope (int numSamples) noexcept;
    /** Ducks slotSum under the kick when the slot's side-chain amount is set. */
    void applySidechainDucking (int slot, int numSamples) noexcept;
    /** The same on a given stereo block. */
    void applySidechainDucking (int slot, float* left, float* right, int numSamples) noexcept;
    /** The selected slot's newest voice as buffer fractions, for the sample editor. */
    void publishPlayhead (int numSamples) noexcept;
    /** Output peak with a 0.3 s decay, for the editor's meter. */
    void updateOutputPeak (const juce::AudioBuffer<float>& output, int numSamples) noexcept;
    /** A global parameter's raw value, 0 when missing. */
    float rawGlobalValue (RawGlobalParam p) const noexcept
    {
        auto* v = rawGlobalParams[p];
        return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
    }

    juce::AudioBuffer<float> sidechainSource; // slot 0 after its chain, before the mute ramp
    juce::AudioBuffer<float> kickEnvelopeDb;  // one channel
    // The ducking gains of this block's kick envelope for one threshold: slots that duck by the
    // same amount share them.
    juce::AudioBuffer<float> duckGains;       // one channel
    float duckGainsThreshold = 0.0f;
    bool duckGainsValid = false;
    KickFollower kickFollower;
    double kickFollowerAtBlockStart = 0.0;
    bool kickEnvelopeDbValid = true; // false: this block's decibels are still to be made
    EqUnit masterEqUnit;
    Compressor masterCompressor;
    MasterFeedbackStage masterFeedbackStage;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGainSmoother;
    juce::HeapBlock<float> masterGainRamp;
    int masterGainRampCapacity = 0;
    float masterGainForVolume = std::numeric_limits<float>::quiet_NaN(); // the volume of masterGainOfVolume
    float masterGainOfVolume = 0.0f;
    int peakDecayForLength = -1; // the block length and sample rate of peakDecayOfBlock
    double peakDecayForRate = 0.0, peakDecayOfBlock = 0.0;
    std::atomic<float>* rawMasterVolume = parameters.getRawParameterValue ("masterVolume");

    // Published for the sample editor's playhead.
    zembrit::Relaxed<float> playheadPosition { -1.0f };
    zembrit::Relaxed<float> playheadSpeed { 0.0f };
    zembrit::Relaxed<float> playheadBlockSeconds { 0.0f };
    zembrit::Relaxed<double> playheadTimeMs { 0.0 };

private:
    static std::array<VoiceEnvelope, numSlots> flatEnvelopeCopies (float value) noexcept
    {
        std::array<VoiceEnvelope, numSlots> copies;
        copies.fill (VoiceEnvelope (value));
        return copies;
    }
    static std::array<juce::int32, numSlots> unseenCounters() noexcept
    {
        std::array<juce::int32, numSlots> counters;
        counters.fill (std::numeric_limits<juce::int32>::min());
        return counters;
    }
    /** A voice that plays a whole buffer as it is: the preview and the raw audition. */
    void startRawVoice (SlotVoice& voice, const SampleBuffer& buffer) noexcept;

private:
    void writeSequencerProperties (juce::ValueTree& tree) const;
    /** loadStateTree; undo passes false to keep the live repeat and tape-stop values, which
        its snapshots leave out so that undo never touches them. */
    void loadLiveStateTree (juce::ValueTree tree, bool stopPerformanceControls);
    void upgradeParameterChildren (juce::ValueTree& tree, bool stopPerformanceControls) const;
    void readLockRow (zembrit::Relaxed<float>* row, const juce::Identifier& key) const;
    void takeExactParameterValues();

    void writeSequencerDefaults();
    /** Every step of a slot back to its defaults (velocities 127, one hit, no locks), length 32. */
    void resetSlotSteps (int slot);
    void resetSlotEnvelopes (int slot);

    void bindParameters();
    void bindEqParameters (EqCache* block, const juce::String& prefix, const juce::String& suffix);
    int registerCachedParameter (const juce::String& id, zembrit::Relaxed<float>* value,
                                 zembrit::Relaxed<bool>* flag, bool isDivision);
    static float fieldValueForHostValue (const ParameterCacheEntry& row, float hostValue) noexcept;
    static float currentFieldValue (const ParameterCacheEntry& row) noexcept;
    void writeCachedField (const ParameterCacheEntry& row, float hostValue) noexcept;
    float cachedFieldAsHostValue (const ParameterCacheEntry& row) const noexcept;
    float rawSlotValue (int slot, RawSlotParam p) const
    {
        auto* v = rawSlotParams[slot][p];
        return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
    }

    static std::atomic<int> liveProcessors;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembritProcessor)
};
