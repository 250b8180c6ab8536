/*
 * Checks how sounds start, are replaced and end in a slot: direct triggers, pad hits, MIDI notes,
 * auditions and previews. A test first publishes a buffer and runs a block so that the audio side
 * has it, then either calls triggerSlot or leaves a request for the next serveBlock. Serving a
 * block takes in requests and MIDI and starts or releases voices, but it does not advance them;
 * renderSlot, renderSlotVoices or renderPreviewVoices must follow before a fade or an ending can
 * show. The checks read voice state, served request flags and rendered samples.
 */
#include "engine/EngineTestHelpers.h"

#include <cmath>

namespace
{
using namespace zbtest;
// The gain of a centred mono sound on each side, 1 / sqrt (2). Stereo sounds play without it, as
// the stereo preview below shows.
constexpr float monoCentre = 0.70710677f;

class Triggering : public EngineFixture
{
protected:
    /** Gives the slot a sound and runs one block so that the audio side has it. */
    const Buffer* giveSound (int slot, Buffer::Ptr b)
    {
        publishLoadedBuffer (p, slot, std::move (b));
        serveBlock();
        return p.blockBuffer (slot);
    }

    // Velocity serves as a name tag: tests give each trigger its own value and look the voice up
    // by it. The result is null when no active voice has that velocity.
    const SlotVoice* voiceWithVelocity (int slot, float velocity) const
    {
        for (const auto& v : p.slotVoices[slot])
            if (v.active && std::abs (v.velocity - velocity) < 1.0e-6f)
                return &v;
        return nullptr;
    }

    const SlotVoice* newestVoice (int slot) const
    {
        const SlotVoice* newest = nullptr;
        for (const auto& v : p.slotVoices[slot])
            if (v.active && (newest == nullptr || v.startOrder > newest->startOrder))
                newest = &v;
        return newest;
    }

    /** Renders the slot's voices in blocks for numSamples samples. */
    void renderSlotFor (int slot, int numSamples, int blockSize = 512)
    {
        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        for (int done = 0; done < numSamples; done += blockSize)
            p.renderSlotVoices (slot, l.data(), r.data(), juce::jmin (blockSize, numSamples - done));
    }

    static juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer m;
        for (const auto& [message, position] : events)
            m.addEvent (message, position);
        return m;
    }
};

TEST_F (Triggering, The33rdOverlappingTriggerStealsTheVoiceThatStartedFirst)
{
    const int slot = 1;
    // The sound is far longer than anything rendered here, so a voice can disappear only by being
    // stolen or stopped. Velocities 0.01 to 0.33 record the starting order.
    const auto* b = giveSound (slot, constantBuffer (48000));
    for (int i = 0; i < 33; ++i)
        p.triggerSlot (slot, 0, (float) (i + 1) / 100.0f, b, -1, {});

    EXPECT_EQ (activeVoices (slot), 32);
    EXPECT_EQ (voiceWithVelocity (slot, 0.01f), nullptr);
    EXPECT_NE (voiceWithVelocity (slot, 0.02f), nullptr);
    EXPECT_NE (voiceWithVelocity (slot, 0.33f), nullptr);

    // The next one takes the then oldest; a voice that has ended is used before any steal.
    p.triggerSlot (slot, 0, 0.34f, b, -1, {});
    EXPECT_EQ (voiceWithVelocity (slot, 0.02f), nullptr);
    EXPECT_NE (voiceWithVelocity (slot, 0.03f), nullptr);
    // Velocity 0.2 sits in the middle of the order, so reuse of this voice cannot be mistaken for
    // stealing the oldest. The address comparison below shows that the new sound took exactly this
    // place.
    auto* ended = const_cast<SlotVoice*> (voiceWithVelocity (slot, 0.2f));
    stopVoice (*ended);
    p.triggerSlot (slot, 0, 0.35f, b, -1, {});
    EXPECT_NE (voiceWithVelocity (slot, 0.03f), nullptr);
    EXPECT_EQ (voiceWithVelocity (slot, 0.35f), ended);
}

TEST_F (Triggering, MonoAndLoopSlotsReleaseWhatTheyMustWhenANewSoundStarts)
{
    // Mono: every sounding voice releases (240 samples) at the new sound's offset.
    const int slot = 2;
    set ("mono", slot, 1.0f);
    const auto* b = giveSound (slot, constantBuffer (48000, 1.0f));
    p.triggerSlot (slot, 0, 0.5f, b, -1, {});
    p.triggerSlot (slot, 100, 0.25f, b, -1, {});
    auto out = renderSlot (slot, 512);
    EXPECT_NEAR (out.left[50], 0.5f * monoCentre, 1.0e-5f);
    // Sample 200 is 100 samples into the first voice's release: 0.5 x (1 - 100 / 240) is about
    // 0.292, plus 0.25 from the new voice. By sample 400 the release, which ends at 340, is over.
    EXPECT_NEAR (out.left[200], (0.5f * (1.0f - 100.0f / 240.0f) + 0.25f) * monoCentre, 0.01f);
    EXPECT_NEAR (out.left[400], 0.25f * monoCentre, 1.0e-5f);
    EXPECT_EQ (activeVoices (slot), 1);

    // Loop on: only the voices that loop release; others keep playing.
    const int looping = 3;
    const auto* sound = giveSound (looping, constantBuffer (48000, 1.0f));
    // Whether a voice loops is settled when it starts. Switching the loop on later does not make
    // this one a looping voice, so the looping triggers below leave it alone.
    p.triggerSlot (looping, 0, 0.1f, sound, -1, {});   // before the loop was switched on
    set ("loopOn", looping, 1.0f);
    set ("loopStart", looping, 0.25f);
    set ("loopEnd", looping, 0.5f);
    p.triggerSlot (looping, 0, 0.2f, sound, -1, {});
    p.triggerSlot (looping, 50, 0.3f, sound, -1, {});
    renderSlot (looping, 512);
    EXPECT_NE (voiceWithVelocity (looping, 0.1f), nullptr);
    EXPECT_EQ (voiceWithVelocity (looping, 0.2f), nullptr);
    EXPECT_NE (voiceWithVelocity (looping, 0.3f), nullptr);

    // A sliced slot is never in loop mode.
    set ("sliceMode", looping, 1.0f);
    p.triggerSlot (looping, 0, 0.4f, sound, -1, {});
    renderSlot (looping, 512);
    EXPECT_NE (voiceWithVelocity (looping, 0.3f), nullptr);
}

TEST_F (Triggering, PadHitsAreHeldUntilReleasedWhenLongOrSliced)
{
    struct Case { const char* what; double seconds; bool sliced; bool held; };
    const Case cases[] {
        { "a 4 s sample is held", 4.0, false, true },
        { "a 2 s sample plays out", 2.0, false, false },
        { "a sliced 2 s sample plays whole and is held", 2.0, true, true },
    };
    const int slot = 5;
    for (const auto& c : cases)
    {
        // A voice left over from the case before would otherwise be counted with the new hit.
        p.stopSlotVoices (slot);
        set ("sliceMode", slot, c.sliced ? 1.0f : 0.0f);
        p.slotSlices[slot].count = 4;
        for (int i = 0; i < 4; ++i)
            p.slotSlices[slot].positions[i] = (float) i / 4.0f;
        giveSound (slot, constantBuffer ((int) (c.seconds * rate)));

        p.hitRequest = slot;
        serveBlock();
        EXPECT_EQ (p.hitRequest.load(), -1);
        ASSERT_EQ (activeVoices (slot), 1) << c.what;

        // Past the first slice's end (0.5 s) the whole-sample hit still sounds.
        renderSlotFor (slot, (int) (0.75 * rate));
        EXPECT_EQ (activeVoices (slot), 1) << c.what;

        p.releaseRequest = true;
        serveBlock();
        EXPECT_FALSE (p.releaseRequest.load());
        // A release takes 240 samples, so 300 are enough for a held voice to end. The unheld 2 s
        // sample is then not yet half played, so its voice must still be active.
        renderSlotFor (slot, 300);
        EXPECT_EQ (activeVoices (slot), c.held ? 0 : 1) << c.what;
    }
}

TEST_F (Triggering, PadHitsRecordIntoThePatternWhileRecording)
{
    const int slot = 6;
    giveSound (slot, constantBuffer (4800));
    p.recordEnabled = true;
    p.transportPlaying = true;
    // Four steps make a beat, so beat 2.0 falls on step 8, and the hit must set bit 8 in the
    // slot's step mask.
    p.playPositionBeats = 2.0; // step 8
    p.hitRequest = slot;
    serveBlock();
    EXPECT_EQ (activeVoices (slot), 1);
    EXPECT_NE (p.activeSteps[slot].load() & (1u << 8), 0u);
}

TEST_F (Triggering, MidiNotesPlayTheSelectedSlot)
{
    const int slot = 2;
    selectSlot (p, slot);
    const int length = 16000;
    // The ramp's value at sample i is i / length, so the output level reveals the read position.
    // Sixteen slices over 16000 samples are 1000 samples each.
    giveSound (slot, rampBuffer (length));
    auto& slices = p.slotSlices[slot];
    slices.count = 16;
    for (int i = 0; i < 16; ++i)
        slices.positions[i] = (float) i / 16.0f;

    struct Case { bool sliced; bool chromatic; int channel; int note; int velocity; bool starts; int slice; double increment; };
    // Note 36 is the base in both modes. Chromatic notes change the speed by 2 to the power of
    // (note - 36) / 12, so 48 doubles it; in slice mode note - 36 is the slice, so 40 plays slice
    // 4 and 52 would need slice 16, one past the last.
    const Case cases[] {
        { false, false, 1, 60, 127, true, 0, 1.0 },           // no chromatic bit: the slot pitch
        { false, true, 1, 48, 64, true, 0, 2.0 },             // 12 semitones up
        { false, true, 10, 24, 100, true, 0, 0.5 },           // any channel, 12 down
        { true, true, 1, 35, 100, false, 0, 1.0 },            // below the first slice
        { true, true, 1, 36, 100, true, 0, 1.0 },             // slices ignore the chromatic bit
        { true, false, 1, 40, 90, true, 4, 1.0 },
        { true, false, 1, 52, 90, false, 0, 1.0 },            // beyond the last slice
    };
    for (const auto& c : cases)
    {
        p.stopSlotVoices (slot);
        set ("sliceMode", slot, c.sliced ? 1.0f : 0.0f);
        p.setChromaticMask (c.chromatic ? (1 << slot) : 0);

        serveBlock (256, midiOf ({ { juce::MidiMessage::noteOn (c.channel, c.note, (juce::uint8) c.velocity), 10 } }));
        ASSERT_EQ (activeVoices (slot), c.starts ? 1 : 0) << c.note;
        if (! c.starts)
            continue;

        const float level = (float) c.velocity / 127.0f;
        const auto out = renderSlot (slot, 256);
        EXPECT_EQ (out.left[9], 0.0f) << "starts at the event's position";
        // Sample 110 is 100 output samples after the start at 10. MIDI velocity counts squared.
        // For note 40 at velocity 90 that is (90 / 127)^2 x 4100 / 16000 x 0.7071, about 0.091.
        const float expected = level * level * (float) (c.slice * 1000 + 100 * c.increment) / (float) length * monoCentre;
        EXPECT_NEAR (out.left[110], expected, 2.0e-5f) << c.note;
    }

    // Other slots do not hear the notes; a note past the block end plays on its last sample.
    EXPECT_EQ (activeVoices (0), 0);
    p.stopSlotVoices (slot);
    set ("sliceMode", slot, 0.0f);
    serveBlock (64, midiOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 500 } }));
    ASSERT_NE (newestVoice (slot), nullptr);
    EXPECT_EQ (newestVoice (slot)->blockOffset, 63);
}

TEST_F (Triggering, NoteOffReleasesOnlyHeldVoicesOfThatNote)
{
    const int slot = 4;
    selectSlot (p, slot);
    giveSound (slot, constantBuffer (48000));
    const juce::uint8 v = 100;

    // The gate is what makes a note wait for its note-off, so it is switched on before the notes
    // start.
    set ("gate", slot, 1.0f);
    serveBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 60, v), 0 }, { juce::MidiMessage::noteOn (1, 62, v), 0 } }));
    renderSlot (slot, 512);
    serveBlock (512, midiOf ({ { juce::MidiMessage::noteOff (1, 60), 30 } }));
    auto out = renderSlot (slot, 512);
    EXPECT_EQ (activeVoices (slot), 1);
    const float one = (v / 127.0f) * (v / 127.0f) * 0.5f * monoCentre;
    // Both notes still sound at sample 29, because the release begins at the note-off's own
    // position, 30, and not at the block's start.
    EXPECT_NEAR (out.left[29], 2.0f * one, 1.0e-5f);
    EXPECT_NEAR (out.left[400], one, 1.0e-5f);   // 60 has faded out over 240 samples

    // A note-on with velocity 0 is a note-off.
    serveBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 0 } }));
    renderSlot (slot, 512);
    EXPECT_EQ (activeVoices (slot), 0);

    // Without the slot's gate the note plays out.
    set ("gate", slot, 0.0f);
    serveBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 60, v), 0 } }));
    serveBlock (512, midiOf ({ { juce::MidiMessage::noteOff (1, 60), 0 } }));
    renderSlot (slot, 512);
    EXPECT_EQ (activeVoices (slot), 1);
}

TEST_F (Triggering, RequestsAreServedOnceAndANewerOneReplacesAnOlder)
{
    giveSound (1, constantBuffer (48000));
    giveSound (3, constantBuffer (48000));

    // The request holds one slot number, so the second write replaces the first. Serving two
    // blocks shows that the hit is not repeated: slot 3 would otherwise have two voices.
    p.hitRequest = 1;
    p.hitRequest = 3;
    serveBlock();
    serveBlock();
    EXPECT_EQ (activeVoices (1), 0);
    EXPECT_EQ (activeVoices (3), 1);

    // Slots outside 0..7 and slots without a sound are dropped.
    for (const int slot : { 8, -2, 7 })
    {
        p.hitRequest = slot;
        p.auditionRequest = slot;
        serveBlock();
        EXPECT_EQ (p.hitRequest.load(), -1);
        EXPECT_EQ (p.auditionRequest.load(), -1);
    }
    EXPECT_EQ (activeVoices (7), 0);
    EXPECT_FALSE (p.auditionVoice.active);
}

TEST_F (Triggering, SliceAuditionsPlayTheirSliceOnlyInSliceMode)
{
    const int slot = 4;
    const int length = 16000;
    giveSound (slot, rampBuffer (length));
    auto& slices = p.slotSlices[slot];
    slices.count = 8;
    for (int i = 0; i < 8; ++i)
        slices.positions[i] = (float) i / 8.0f;

    p.requestSliceAudition (slot, 2);
    serveBlock();
    EXPECT_EQ (activeVoices (slot), 0) << "not in slice mode";

    set ("sliceMode", slot, 1.0f);
    p.requestSliceAudition (slot, 2);
    serveBlock();
    ASSERT_EQ (activeVoices (slot), 1);
    EXPECT_EQ (newestVoice (slot)->note, TriggerInfo::sliceAuditionNote);
    const auto out = renderSlot (slot, 100);
    // Slice 2 of eight starts at sample 4000, so output sample 50 reads 4050 / 16000, about 0.253.
    EXPECT_NEAR (out.left[50] / monoCentre, (2 * 2000 + 50) / (float) length, 1.0e-4f);

    p.requestSliceAudition (slot, 9);   // beyond the slices
    serveBlock();
    // The request packs the slot times 256 plus the slice, so this names slot 8, slice 0.
    p.sliceAuditionRequest = 8 * 256;   // no such slot
    serveBlock();
    EXPECT_EQ (activeVoices (slot), 1);
}

TEST_F (Triggering, ARawAuditionStopsTheSlotAndPlaysAtMost3Point7Seconds)
{
    const int slot = 4;
    const auto* b = giveSound (slot, constantBuffer ((int) (5.0 * rate), 0.5f));
    p.triggerSlot (slot, 0, 1.0f, b, -1, {});
    EXPECT_EQ (activeVoices (slot), 1);

    p.auditionRequest = slot;
    serveBlock();
    // Checked before anything is rendered: the slot's voices are cut at once, without the usual
    // 240-sample release.
    EXPECT_EQ (activeVoices (slot), 0);

    const int total = (int) (4.5 * rate);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    for (int done = 0; done < total; done += 512)
    {
        const int n = juce::jmin (512, total - done);
        p.renderPreviewVoices (left.data() + done, right.data() + done, n);
    }
    EXPECT_NEAR (left[1000], 0.5f * monoCentre, 1.0e-5f);
    // After 3.7 s at full level the audition fades for 0.3 s, so 3.85 s is half-way down. Both the
    // 5 s sound and the 4.5 s rendered here have to outlast the end of the fade at 4.0 s.
    EXPECT_NEAR (left[(size_t) (3.85 * rate)], 0.5f * monoCentre * 0.5f, 1.0e-3f);
    EXPECT_EQ (soundingLength (left), (int) (3.7 * rate) + (int) (0.3 * rate));

    // Through the track it is a plain note-less hit on the slot's voices: with the slot's gate
    // on it releases after one sample.
    p.auditionThroughTrack = true;
    set ("gate", slot, 1.0f);
    p.stepLocks[(int) StepLockKind::pitch][slot][0] = 12.0f;
    p.auditionRequest = slot;
    serveBlock();
    EXPECT_EQ (activeVoices (slot), 1);
    const auto out = renderSlot (slot, 512);
    // One sample at full gate and then the 240-sample release, 241 in all.
    EXPECT_EQ (soundingLength (out.left), 1 + 240);
}

TEST_F (Triggering, PreviewsPlayTheNewestBufferAndStopOnRequest)
{
    // Each call moves the preview voice on, so repeated calls hear successive parts of the buffer,
    // not the same stretch again.
    auto level = [this] (int numSamples = 256)
    {
        Stereo out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
        p.renderPreviewVoices (out.left.data(), out.right.data(), numSamples);
        return out;
    };

    p.setPreviewBuffer (constantBuffer (48000, 0.5f));
    serveBlock();
    EXPECT_NEAR (level().left[100], 0.5f * monoCentre, 1.0e-5f);

    p.stopPreviewRequest = true;
    serveBlock();
    EXPECT_EQ (soundingLength (level().left), 0);

    // A stop and a new preview in the same block leave the new one playing; a stereo preview
    // plays at full level on both sides.
    p.setPreviewBuffer (constantBuffer (48000, 0.25f, rate, 2));
    // The stop is requested after the new buffer is set, yet it must not silence it: it applies to
    // the preview that was already playing.
    p.stopPreviewRequest = true;
    serveBlock();
    auto out = level();
    EXPECT_NEAR (out.left[100], 0.25f, 1.0e-5f);
    EXPECT_NEAR (out.right[100], 0.25f, 1.0e-5f);

    // A 44.1 kHz preview plays at its own rate and ends with its buffer.
    p.setPreviewBuffer (constantBuffer (4410, 0.5f, 44100.0));
    serveBlock();
    out = level (6000);
    // 4410 samples at 44.1 kHz last 0.1 s, which is 4800 samples at the engine's rate. Rendering
    // 6000 leaves room to see the voice end by itself.
    EXPECT_NEAR (soundingLength (out.left), 4800, 1);
    EXPECT_FALSE (p.previewVoice.active);
}

TEST_F (Triggering, TheLastTriggeredStepFollowsStepTriggersThatStart)
{
    const int slot = 3;
    const auto* b = giveSound (slot, constantBuffer (4800));
    p.triggerSlot (slot, 0, 1.0f, b, 5, {});
    EXPECT_EQ (p.lastTriggeredSteps[slot].load(), 5);

    p.triggerSlot (slot, 0, 1.0f, b, -1, {});
    EXPECT_EQ (p.lastTriggeredSteps[slot].load(), 5);

    set ("sliceMode", slot, 1.0f);
    p.slotSlices[slot].count = 16;
    // The lock asks for slice 70 of 16, so nothing starts. The voice count and the last triggered
    // step must both stay as they were.
    p.stepLocks[(int) StepLockKind::slice][slot][7] = 70.0f;
    const int before = activeVoices (slot);
    p.triggerSlot (slot, 0, 1.0f, b, 7, {});
    EXPECT_EQ (p.lastTriggeredSteps[slot].load(), 5);
    EXPECT_EQ (activeVoices (slot), before);

    // Nothing starts on a missing or empty buffer.
    p.triggerSlot (slot, 0, 1.0f, nullptr, 9, {});
    const auto empty = constantBuffer (0);
    p.triggerSlot (slot, 0, 1.0f, empty.get(), 9, {});
    EXPECT_EQ (p.lastTriggeredSteps[slot].load(), 5);
}
} // namespace
