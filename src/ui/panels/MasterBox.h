#pragma once

#include "ui/panels/SpectrumAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class ZembritProcessor;

/** The MASTER page (192 x 172 design units): a mixer of the eight slots' levels and the master
    volume, the master bus compressor (switch, amount, transfer curve and gain-reduction meter),
    the master equaliser over the master bus's spectrum, and the drive, feedback and buffer of
    the master feedback stage. Drawn entirely in paint with its own hit codes.

    The mixer, compressor, drive and buffer are host parameters changed through gestures; the
    master equaliser is the processor's master cache block, edited in place and sent on to its
    host parameters. The feedback goes through the editor, which knows about step locks.
    Message thread only. */
class MasterBox : public juce::Component
{
public:
    enum Code
    {
        none = -1,
        compGraphCode = 10,
        driveCode = 11,
        feedbackCode = 12,
        bufferCode = 13,
        compSwitch = 900,
        compAmountText = 901,
        firstFader = 910,  // + column 0..7
        masterFader = 918,
        firstNumber = 930, // + column 0..7
    };

    MasterBox();
    ~MasterBox() override;

    // Set by the editor.
    ZembritProcessor* processor = nullptr;
    /** The slot shown in each mixer column. */
    std::array<int, 8> slotOrder { 0, 1, 2, 3, 4, 5, 6, 7 };
    std::function<void (int)> onSelectTrack;
    std::function<float()> getFeedbackValue;
    std::function<void (float)> onFeedbackChange;
    float feedbackLockLit = 0.0f;
    float feedbackLockBreath = 1.0f;
    /** The control being dragged (a Code), for the editor's live recording. */
    int dragControl() const noexcept { return dragged; }
    /** The value the feedback drag reached last. */
    float feedbackDragValue = 0.0f;

    /** The master bus's spectrum behind the equaliser; the editor drives it every frame. */
    SpectrumAnalyser analyser;
    /** Parameters whose gesture an equaliser edit began. */
    juce::Array<juce::RangedAudioParameter*> heldParameters;
    /** The compressor's gain reduction in dB, written by the editor each frame. */
    float gainReductionDb = 0.0f;
    /** The one parameter a fader, compressor, drive or buffer drag holds. */
    juce::RangedAudioParameter* heldParameter = nullptr;

    /** The equaliser display's area, where the editor repaints the spectrum. */
    juce::Rectangle<float> getEqArea() const noexcept { return eqBox; }
    /** What the editor repaints when the gain reduction moved. */
    static juce::Rectangle<int> gainReductionArea() noexcept { return { 96, 82, 88, 58 }; }

    /** The hit code at a point, or -1 (everywhere while there is no processor). */
    int controlAt (juce::Point<float> p) const;

    /** The per-frame poll: repaints the mixer strip when a level, a silenced state or the
        selected slot changed since the last call. */
    void syncFromProcessor();

    /** "level" with the column's slot digit for columns 0..7, "masterVolume" for 8. */
    juce::String levelParameterId (int column) const;
    /** The column's level in dB, 0 when the parameter is missing. */
    float levelValue (int column) const;

    /** -48 dB at the bottom of the compressor graph, +6 dB at its top. */
    static float compCurveY (float db) noexcept;

    /** Ends the gestures of heldParameters and empties it. */
    void endGestures();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    static constexpr float eqRangeDb = 6.0f;
    static constexpr float eqMaxQ = 3.0f;

private:
    const juce::Rectangle<float> eqBox { 12.0f, 94.0f, 80.0f, 34.0f };
    const juce::Rectangle<float> compGraph { 100.0f, 94.0f, 80.0f, 34.0f };
    const juce::Rectangle<float> compWord { 100.0f, 78.0f, 52.0f, 13.0f };
    const juce::Rectangle<float> compValue { 154.0f, 78.0f, 26.0f, 13.0f };
    const juce::Rectangle<float> driveItem { 12.0f, 155.0f, 54.0f, 12.0f };
    const juce::Rectangle<float> feedbackItem { 74.0f, 155.0f, 50.0f, 12.0f };
    const juce::Rectangle<float> bufferItem { 131.0f, 155.0f, 49.0f, 12.0f };

    std::array<float, 9> lastLevels;
    std::array<bool, 8> lastSilenced {};
    int lastSlot = -1;
    int hovered = none;
    int dragged = none;
    juce::Point<float> downPosition;
    float startValue = 0.0f;

    int selectedSlot() const;
    bool columnSlot (int column, int& slot) const;
    juce::AudioProcessorValueTreeState& tree() const;
    float param (const char* id) const;
    float feedbackValue() const;
    void applyEqClick (int id, juce::Point<float> p);

    void paintMixer (juce::Graphics& g, int hot);
    void paintCompressor (juce::Graphics& g, int hot);
    void paintItems (juce::Graphics& g, int hot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterBox)
};

/** The fader position 0..1 of a level: the cube root of its gain over +6 dB's, 0 at -59.95 dB
    and below. 0 dB sits at about 0.794. */
float faderPositionForDb (float db) noexcept;
/** The level of a fader position in whole dB (-60 at the bottom, +6 at the top). */
float faderDbForPosition (float position) noexcept;
/** The compressor's make-up gain at an amount, from the engine's table. */
float compMakeupDb (float amount) noexcept;
/** The compressor's static gain reduction at a level, as the engine computes it. */
float compGainReductionDb (float levelDb, float amount) noexcept;
/** "-INF dB", "0 dB", "+1 dB": the mixer's readout of a level. */
juce::String levelReadoutText (float db);
/** The buffer length 500^value ms as "1.0 ms", "20 ms", "500 ms". */
juce::String bufferText (float value);
