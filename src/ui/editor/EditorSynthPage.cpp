// The synthesize page's actions: a backup of the track's sound when the page opens, designs on
// the editor's job runner, the hand-back of a design into the track, the recipe file saved to
// the library, and closing with or without the designed sound.
//
// A design runs on the runner's channel of its track: a newer design of the same track cancels
// the older one, whose result is dropped, so an older sound never replaces a newer one. The
// design polls its job's cancel flag between candidates, so closing the window stops it at once.

#include "core/ZembritProcessor.h"
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundDesigner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

namespace
{
// The track number goes straight after the base name, so "trimStart" on track 2 gives
// "trimStart2".
juce::String trackParameterId (const char* base, int track) { return juce::String (base) + juce::String (track); }
constexpr double designRate = 48000.0;
} // namespace

// Tracks 0 to 5 are tied to one kind each. Any other index gives -1, which openSynthPage takes as
// the cue to show the kind picker.
int ZembritEditor::fixedSynthKind (int track)
{
    static constexpr int kinds[] = { SoundKind::kick, SoundKind::closedHat, SoundKind::openHat,
                                     SoundKind::snare, SoundKind::clap, SoundKind::fm };
    return juce::isPositiveAndBelow (track, 6) ? kinds[track] : -1;
}

void ZembritEditor::openSynthPage()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    const int fixed = fixedSynthKind (t);

    if (slicePrompt.kind != 0)
        slicePrompt.dismiss();
    if (pageMode != 0)
        setPageMode (0);

    // Taken before any design can replace the sound. The trims are stored as normalised 0..1
    // values, so closeSynthPage can hand them back without converting; 0 and 1 stand in when a
    // parameter is not found.
    synthBackupSource = p->getSlotSource (t);
    auto* start = p->parameterTree.getParameter (trackParameterId ("trimStart", t));
    auto* end = p->parameterTree.getParameter (trackParameterId ("trimEnd", t));
    synthBackupTrims = { start != nullptr ? start->getValue() : 0.0f, end != nullptr ? end->getValue() : 1.0f };
    // A recipe left from an earlier opening must not become the base of a tweak or be saved from
    // this one.
    synthRecipeText = {};

    // A fixed kind wins; otherwise the track's entry in synthKindByTrack is used, or 0 if it has
    // none.
    int kind = fixed;
    if (kind < 0)
    {
        const auto chosen = synthKindByTrack.find (t);
        kind = chosen != synthKindByTrack.end() ? chosen->second : 0;
    }

    // A pageSlot of 0 or more marks the page as open. Closing, designing, applying and saving all
    // check it first.
    synthPage.pageSlot = t;
    synthPage.kind = kind;
    synthPage.showKindPicker = fixed < 0;
    // An empty name means no design has been applied since opening, so closing has nothing to
    // restore.
    synthPage.soundName = {};
    synthPage.hoverZone = {};
    synthPage.saved = false;
    synthPage.busy = false;
    synthPage.previewGlow = 0.0f;

    synthPage.setVisible (true);
    synthPage.toFront (true);
    synthPage.grabKeyboardFocus();
    synthPage.repaint();
    // The frame update shows it once the page strip has slid shut.
    if (panelOpen > 0.0f)
        synthPage.setVisible (false);

    dimUnderSynthPage();
    synthButton.active = true;
    synthButton.repaint();
}

// With keep false the backup from openSynthPage goes back into the track. A second call finds
// pageSlot at -1 and does nothing.
void ZembritEditor::closeSynthPage (bool keep)
{
    const int t = synthPage.pageSlot;
    if (t < 0)
        return;

    if (! keep && synthPage.soundName.isNotEmpty())
    {
        if (auto* p = findProcessor())
        {
            requestTrackLoad (*p, t, synthBackupSource);
            pendingNewSound[(size_t) t] = false;
            const char* ids[] = { "trimStart", "trimEnd" };
            for (int i = 0; i < 2; ++i)
            {
                if (auto* param = p->parameterTree.getParameter (trackParameterId (ids[i], t)))
                {
                    // Each trim gets its own gesture, so the host sees one complete edit per
                    // parameter.
                    param->beginChangeGesture();
                    param->setValueNotifyingHost (synthBackupTrims[(size_t) i]);
                    param->endChangeGesture();
                }
            }
            refreshSampleName();
        }
    }

    // From here applySynthesizedSound drops a result that arrives while the page is closed.
    synthPage.pageSlot = -1;
    synthPage.stopTimer();
    synthPage.setVisible (false);
    dimUnderSynthPage();
    synthRecipeText = {};
    synthButton.active = false;
    synthButton.repaint();
}

//==============================================================================
ZembritEditor::SynthResult ZembritEditor::synthesizeNewSound (int track, int kind, juce::uint32 seed, bool tweak,
                                                              const SoundRecipe& base,
                                                              const std::function<bool()>& stop)
{
    // Runs inside the job, so it works only from its arguments and touches no editor state. The
    // generator is local: its draws depend on the seed alone.
    std::mt19937 rng (seed);
    const auto& table = factoryDesignTable (kind);
    const auto made = tweak ? tweakRecipe (table, base, rng, 0.15f, stop)
                            : designNewRecipe (table, rng, 0.35f, LayerOdds { 0.45, 0.5, 0.4, 0.3, 0.2 }, stop);

    SynthResult result;
    result.track = track;
    result.name = made.name;
    // The stop function may be empty, so it is tested before the call. Leaving here skips the
    // render, and the job discards the result.
    if (stop && stop())
        return result;

    // Versions are held to 1..3, and fm to 1: 0 becomes 1, 5 becomes 3, and an fm recipe at 3
    // becomes 1. The header line and the parameter rows must use this same number.
    int version = made.version <= 0 ? 1 : juce::jmin (made.version, 3);
    if (made.kind == SoundKind::fm)
        version = juce::jmin (version, 1);

    const auto& rows = recipeParamTable (made.kind, version);
    juce::String text;
    text << "zbdrum " << version << "\n"
         << "kind=" << SoundKind::textName (made.kind) << "\n"
         << "name=" << made.name << "\n";
    // Names and values pair up by position. With 12 rows and 10 values, 10 lines are written, and
    // the size check below then marks the result invalid.
    for (size_t i = 0; i < rows.size() && i < made.values.size(); ++i)
        text << rows[i].name << "=" << zembrit::recipeValueText (made.values[i]) << "\n";
    result.text = text;

    result.valid = juce::isPositiveAndBelow (made.kind, (int) SoundKind::numKinds) && ! rows.empty()
                && made.values.size() == rows.size();
    // This render only measures the length, 72000 samples giving 1.5 seconds; the track itself is
    // loaded from the text.
    if (result.valid)
        result.seconds = (float) renderRecipe (made, designRate).getNumSamples() / (float) designRate;
    return result;
}

void ZembritEditor::startSynthesizeJob (bool tweak)
{
    const int t = synthPage.pageSlot;
    if (t < 0)
        return;

    // A placeholder for a new design; a tweak overwrites it with the current recipe. If that can't
    // be parsed, the return comes before busy is set, so the page doesn't wait for a job that
    // never started.
    SoundRecipe base;
    base.kind = SoundKind::none;
    base.version = 3;
    if (tweak && ! parseRecipeText (synthRecipeText, base))
        return;

    synthPage.busy = true;
    synthPage.repaint();

    // The job takes its inputs by value and reaches the editor only through this pointer, in the
    // function it returns, since the editor may be gone by then.
    juce::Component::SafePointer<ZembritEditor> safe (this);
    const int kind = synthPage.kind;
    const auto seed = (juce::uint32) random();
    const auto channel = synthJobChannelBase + t;
    synthRequests[(size_t) t] = jobRunner().submit (channel, [safe, t, kind, seed, tweak, base] (const JobRunner::Token& token)
                                                                 -> std::function<void()> {
        auto result = synthesizeNewSound (t, kind, seed, tweak, base, [&token] { return token.shouldStop(); });
        // A cancel can arrive after the last check inside the design, so it is tested again before
        // anything is handed back.
        if (token.shouldStop())
            return {};
        return [safe, result] {
            if (safe != nullptr)
                safe->applySynthesizedSound (result);
        };
    });
}

// A design for track 2 that lands while the page shows track 5 is dropped whole, leaving that
// page's busy state alone.
void ZembritEditor::applySynthesizedSound (const SynthResult& result)
{
    if (findProcessor() == nullptr || synthPage.pageSlot < 0 || synthPage.pageSlot != result.track)
        return;

    // A failed design ends the wait but leaves the track's sound and the last good recipe in
    // place.
    if (! result.valid)
    {
        synthPage.busy = false;
        synthPage.repaint();
        return;
    }

    auto* p = findProcessor();
    const int t = result.track;
    SampleRef ref;
    ref.cropStart = -1.0;
    ref.recipeText = result.text;
    requestTrackLoad (*p, t, ref);
    resetTrim (t);
    refreshSampleName();
    p->requestAudition (t, true);

    // This text is what the next tweak starts from and what saving writes, so it changes only with
    // a valid result.
    synthRecipeText = result.text;
    synthPage.soundName = result.name;
    synthPage.previewLength = result.seconds;
    synthPage.saved = false;
    synthPage.busy = false;
    synthPage.repaint();
}

//==============================================================================
juce::String ZembritEditor::withCrLf (const juce::String& text)
{
    // Existing pairs are folded to "\n" first; otherwise the second replace would turn "\r\n" into
    // "\r\r\n".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

void ZembritEditor::saveRecipeToLibrary()
{
    auto* p = findProcessor();
    const int t = synthPage.pageSlot;
    SoundRecipe recipe;
    if (p == nullptr || t < 0 || ! parseRecipeText (synthRecipeText, recipe))
        return;

    const auto synthesized = libraryFolder().getChildFile ("Synthesized");
    const auto folder = synthesized.getChildFile (SoundKind::displayName (recipe.kind));
    folder.createDirectory();
    const auto base = recipe.name.isNotEmpty() ? recipe.name : juce::String ("Synthesized");
    // A name already taken gets a number added, so saving twice makes two files.
    const auto file = folder.getNonexistentChildFile (base, ".zbdrum", false);

    // Written beside the target and moved over it, so a reader never sees half a recipe.
    if (! file.replaceWithText (withCrLf (synthRecipeText), false, false, nullptr))
    {
        sampleEditor.flashMessage ("COULDN'T SAVE IT", "The library folder can't be written to",
                                   file.getFileNameWithoutExtension().toUpperCase());
        return;
    }

    // The track now refers to the library file instead of the inline text. Closing without keep
    // still brings back the backup, and the file stays.
    requestTrackLoad (*p, t, SampleRef::fromFile (file, libraryFolder(), -1.0));
    pendingNewSound[(size_t) t] = false;

    auto& lists = sampleBrowser.savedLists;
    // The parent folder is listed, not the one for the kind, and only once however many recipes
    // are saved.
    if (! lists.folders.contains (synthesized.getFullPathName()))
    {
        lists.folders.add (synthesized.getFullPathName());
        lists.save();
        sampleBrowser.repaint();
    }
    lists.addRecent (file.getFullPathName());
    sampleBrowser.setCurrentFile (file.getFullPathName());
    sampleBrowser.repaint();

    refreshSampleName();
    synthPage.saved = true;
    synthPage.repaint();
}
