// Loads the built bundle through JUCE's own VST3 hosting, as a host would, and checks what a
// host sees of it.
#include "gui/support/OnScreen.h"
#include "sound/RecipeRenderer.h"
#include "support/FakePlayHead.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <random>

namespace
{
const juce::File bundle = juce::File (juce::String (ZEMBRIT_VST3_MODULE_DIR)).getParentDirectory().getParentDirectory();

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> makeInstance()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }

    static void renderBlock (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

/** What a host keeps of a hosted instance: the framework's host side wraps the plug-in's
    component state (our block, then the wrapper's private data) as base64 in XML of its own. */
struct HostedState
{
    explicit HostedState (const juce::MemoryBlock& hostState)
        : head (juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* element = head != nullptr ? head->getChildByName ("IComponent") : nullptr)
            component.fromBase64Encoding (element->getAllSubText());
    }

    /** Our block inside the component state: magic, length, XML text, zero byte. */
    juce::String ourXml() const
    {
        if (component.getSize() < 9)
            return {};
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        return juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8, length);
    }

    /** Replaces our block with one around the given XML text, keeping what follows it. */
    void replaceOurXml (const juce::String& xmlText)
    {
        const auto oldLength = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        juce::MemoryBlock rebuilt;
        {
            juce::MemoryOutputStream out (rebuilt, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) xmlText.getNumBytesAsUTF8());
            out.writeString (xmlText);
            out.write (static_cast<const char*> (component.getData()) + oldLength, component.getSize() - oldLength);
        }
        component = rebuilt;
    }

    juce::MemoryBlock hostState() const
    {
        auto copy = std::make_unique<juce::XmlElement> (*head);
        auto* element = copy->getChildByName ("IComponent");
        element->deleteAllChildElements();
        element->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*copy, block);
        return block;
    }

    std::unique_ptr<juce::XmlElement> head;
    juce::MemoryBlock component;
};

juce::ValueTree treeOf (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}
} // namespace

TEST_F (Vst3Host, FactoryDescribesTheInstrument)
{
    EXPECT_EQ (description.name, "Zembrit");
    EXPECT_EQ (description.manufacturerName, "Brastovel");
    EXPECT_EQ (description.version, "1.0.6");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (description.category, "Instrument|Instrument|Drum");
}

TEST_F (Vst3Host, PublishesTheParametersInHostOrder)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // Ours plus the wrapper's own bypass; no MIDI-CC stand-ins.
    ASSERT_EQ (params.size(), 465);

    const std::pair<int, const char*> expected[] = {
        { 0, "Master Volume" }, { 1, "Instrument" }, { 2, "Pitch 1" }, { 9, "Pitch 8" },
        { 27, "Level 4" }, { 49, "Solo 8" }, { 50, "Shuffle" }, { 114, "Loop Ping-Pong 8" },
        { 171, "EQ 1" }, { 234, "Formant 8" }, { 239, "Master Buffer" }, { 323, "Delay Time 6" },
        { 360, "EQ HP 1" }, { 423, "EQ Bell 2 Q 8" }, { 424, "Master EQ HP" },
        { 431, "Master EQ Bell 2 Q" }, { 463, "Slice Stretch 8" },
    };
    for (auto [index, name] : expected)
        EXPECT_EQ (params[index]->getName (100), name) << index;

    EXPECT_FALSE (params[1]->isAutomatable());
    EXPECT_TRUE (params[0]->isAutomatable());
    EXPECT_EQ (params[323]->getCurrentValueAsText(), "375 ms");
}

TEST_F (Vst3Host, IsSilentAndFinite)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    renderBlock (*instance, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    instance->releaseResources();
}

TEST_F (Vst3Host, ParameterChangeSurvivesStateRoundTrip)
{
    juce::MemoryBlock state;
    {
        auto first = makeInstance();
        ASSERT_NE (first, nullptr);
        auto* decay = findParameter (*first, "Decay 4");
        ASSERT_NE (decay, nullptr);
        decay->setValueNotifyingHost (0.25f);
        first->getStateInformation (state);
    }

    auto second = makeInstance();
    ASSERT_NE (second, nullptr);
    auto* decay = findParameter (*second, "Decay 4");
    ASSERT_NE (decay, nullptr);
    EXPECT_NE (decay->getValue(), 0.25f);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (decay->getValue(), 0.25f, 1e-6f);
}

TEST_F (Vst3Host, SurvivesGarbageAndTruncatedState)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock good;
    auto* decay = findParameter (*instance, "Decay 4");
    ASSERT_NE (decay, nullptr);
    decay->setValueNotifyingHost (0.75f);
    instance->getStateInformation (good);

    std::mt19937 random (1234);
    for (int round = 0; round < 50; ++round)
    {
        juce::MemoryBlock garbage ((size_t) (random() % 2000));
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) random();
        instance->setStateInformation (garbage.getData(), (int) garbage.getSize());
    }
    for (size_t cut : { (size_t) 0, (size_t) 3, (size_t) 9, (size_t) 40, good.getSize() / 2, good.getSize() - 1 })
        instance->setStateInformation (good.getData(), (int) cut);

    instance->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_NEAR (decay->getValue(), 0.75f, 1e-6f);
}

TEST_F (Vst3Host, StateRestoresIntoAFreshInstanceWithParametersPatternsAndLocks)
{
    // A home that already has its factory sounds, as every home has after the instrument's
    // first start: each instance then names its default sounds from the start, and the saved
    // states do not depend on how far the first instance's loader has come in writing them.
    const auto shipped = juce::File (ZEMBRIT_SOURCE_DIR).getChildFile ("resources/factory-sounds");
    ASSERT_TRUE (shipped.copyDirectoryTo (zbtest::temporaryHome().getChildFile ("Documents/Zembrit Presets/Factory Sounds")));

    // Parameters set the way a host sets them; patterns and locks, which no host can reach,
    // through a state of our own making placed inside the first instance's state.
    auto first = makeInstance();
    ASSERT_NE (first, nullptr);
    const std::pair<const char*, float> settings[] { { "Decay 4", 0.25f }, { "Pitch 2", 0.75f }, { "Delay Time 6", 0.4f },
                                                      { "EQ Bell 2 Q 8", 0.9f }, { "Shuffle", 0.3f } };
    for (auto [name, value] : settings)
    {
        auto* param = findParameter (*first, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    HostedState made (saved);
    auto tree = treeOf (made.ourXml());
    ASSERT_TRUE (tree.hasType ("Parameters")) << made.ourXml().substring (0, 80);

    juce::String locks, velocities;
    for (int n = 0; n < 32; ++n)
    {
        locks << (n > 0 ? " " : "") << (n % 3 == 0 ? juce::String ("n") : juce::String (n) + ".25000");
        velocities << (n > 0 ? " " : "") << juce::String (10 + 3 * n);
    }
    const std::pair<const char*, juce::String> properties[] {
        { "active3", "4369" }, { "patLen3", "12" }, { "pattern3", velocities }, { "plPitch3", locks },
        { "plEq4_1", locks }, { "plShuffle", locks }, { "slotName6", "Shaker" },
    };
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    made.replaceOurXml (tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));

    auto second = makeInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (made.hostState().getData(), (int) made.hostState().getSize());
    juce::MemoryBlock secondState;
    second->getStateInformation (secondState);
    const HostedState secondSaved (secondState);
    const auto restored = treeOf (secondSaved.ourXml());

    for (const auto& [key, value] : properties)
        EXPECT_EQ (restored[key].toString(), value) << key;
    for (auto [name, value] : settings)
        EXPECT_NEAR (findParameter (*second, name)->getValue(), value, 1e-6f) << name;
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1e-6f)
            << first->getParameters()[i]->getName (100);

    // And once more into a third instance: the state is the same to the byte.
    auto third = makeInstance();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (secondState.getData(), (int) secondState.getSize());
    juce::MemoryBlock thirdState;
    third->getStateInformation (thirdState);
    EXPECT_EQ (HostedState (thirdState).ourXml(), secondSaved.ourXml());
}

namespace
{
constexpr float silence = 1.0e-4f;
constexpr int fourBars = 4 * 96000; // at 120 bpm and 48 kHz

/** Where the onset of a sound lies: its first sample above the level. */
int firstAbove (const float* x, int from, int to, float level)
{
    for (int i = from; i < to; ++i)
        if (std::abs (x[i]) > level)
            return i;
    return -1;
}

/** Four bars of an instance's default pattern, rendered offline: the first block waits for
    the loader, so every sound the instance was given is there from the start. */
juce::AudioBuffer<float> renderFourBars (juce::AudioPluginInstance& instance)
{
    zbtest::FakePlayHead head;
    instance.setPlayHead (&head);
    instance.setNonRealtime (true);
    instance.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> out (2, fourBars);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < fourBars; start += 512)
    {
        block.clear();
        instance.processBlock (block, midi);
        head.advance (512);
        const int n = juce::jmin (512, fourBars - start);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    instance.releaseResources();
    instance.setPlayHead (nullptr);
    return out;
}

/** Points HOME, where the bundle finds Documents, at another folder while it lives. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home) : previous (std::getenv ("HOME"))
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::String previous;
};
} // namespace

TEST_F (Vst3Host, AFreshInstancePlaysFourBarsOfTheDefaultPatternWithTheFactoryKick)
{
    // A user's own kick in place of the first factory kick: the bundle keeps it and plays it.
    const juce::String kick = "zbdrum 3\nkind=kick\n";
    const auto factory = zbtest::temporaryHome().getChildFile ("Documents/Zembrit Presets/Factory Sounds");
    const auto kickFile = factory.getChildFile ("Kick/01 Kick.zbdrum");
    ASSERT_TRUE (kickFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (kickFile.replaceWithText (kick, false, false, "\n"));

    const auto render = renderRecipeText (kick, 1.0, 0.0);
    ASSERT_GT (render.getNumSamples(), 0);
    const int onset = firstAbove (render.getReadPointer (0), 0, render.getNumSamples(), silence);
    ASSERT_GE (onset, 0);

    {
        auto instance = makeInstance();
        ASSERT_NE (instance, nullptr);
        // The closed hats and the snare of the default pattern are muted: the kick alone.
        for (const auto* mute : { "Mute 2", "Mute 4" })
        {
            auto* param = findParameter (*instance, mute);
            ASSERT_NE (param, nullptr) << mute;
            param->setValueNotifyingHost (1.0f);
        }
        const auto out = renderFourBars (*instance);

        // Each beat holds one kick, out of silence, starting where the render starts.
        const auto* left = out.getReadPointer (0);
        for (int beat = 0; beat < 16; ++beat)
        {
            const int from = beat * 24000;
            ASSERT_GT (out.getMagnitude (0, from, 24000), 0.05f) << "beat " << beat << " is silent";
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < from + 24000; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "sample " << i;
            EXPECT_NEAR (firstAbove (left, from, from + 24000, silence), from + onset, 2) << "beat " << beat;
        }
        const auto hits = [&] (int from, int to)
        {
            int count = 0;
            for (int i = juce::jmax (from, 1); i < to; ++i)
                count += std::abs (left[i]) > silence && std::abs (left[i - 1]) <= silence && out.getMagnitude (0, juce::jmax (0, i - 1000), juce::jmin (1000, i)) <= silence;
            return count;
        };
        EXPECT_EQ (hits (0, fourBars), 16) << "nothing else starts in the four bars";
    }
    EXPECT_EQ (kickFile.loadFileAsString(), kick) << "the user's file is kept";
    factory.deleteRecursively();
}

TEST_F (Vst3Host, ACopiedBundleInAnEmptyHomeWritesTheFactorySoundsAndPlaysAtOnce)
{
    const auto home = zbtest::makeTemporaryFolder ("empty-home");
    const ScopedHome scopedHome (home);
    const auto shipped = juce::File (ZEMBRIT_SOURCE_DIR).getChildFile ("resources/factory-sounds");
    const auto factory = home.getChildFile ("Documents/Zembrit Presets/Factory Sounds");

    // The first factory kick starts the first beat where its own render starts.
    const auto firstKick = renderRecipeText (shipped.getChildFile ("Kick/01 Kick.zbdrum").loadFileAsString(), 1.0, 0.0);
    ASSERT_GT (firstKick.getNumSamples(), 0);
    const int onset = firstAbove (firstKick.getReadPointer (0), 0, firstKick.getNumSamples(), silence);
    ASSERT_GE (onset, 0);

    {
        auto instance = makeInstance();
        ASSERT_NE (instance, nullptr);
        const auto out = renderFourBars (*instance);

        // The kick, closed hats and snare of the default pattern, from the first block on.
        EXPECT_NEAR (firstAbove (out.getReadPointer (0), 0, 24000, silence), onset, 2);
        for (int eighth = 0; eighth < 32; ++eighth)
            ASSERT_GT (out.getMagnitude (0, eighth * 12000, 12000), 0.01f) << "eighth " << eighth << " is silent";
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < fourBars; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << "sample " << i;
    }

    // Documents holds every factory sound, byte for byte, and nothing else.
    juce::StringArray names;
    for (const auto& f : shipped.findChildFiles (juce::File::findFiles, true, "*"))
    {
        const auto relative = f.getRelativePathFrom (shipped);
        names.add (relative);
        juce::MemoryBlock expected, written;
        f.loadFileAsData (expected);
        EXPECT_TRUE (factory.getChildFile (relative).loadFileAsData (written)) << relative;
        EXPECT_EQ (written, expected) << relative;
    }
    EXPECT_EQ (names.size(), 174);
    EXPECT_EQ (factory.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 174 + 6);
    home.deleteRecursively();
}

namespace
{
/** Opens the hosted instance's editor as a host does, shown on the desktop when there is a
    display, and closes it and the instance again. */
void openAndCloseHostedEditor (std::unique_ptr<juce::AudioPluginInstance> instance, bool onScreen)
{
    const auto renderBlock = [] (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& buffer) {
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
    };
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->prepareToPlay (48000.0, 512);
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (instance->getActiveEditor(), window.get());
        if (onScreen)
        {
            window->setTopLeftPosition (40, 40);
            window->addToDesktop (0);
            window->setVisible (true);
            const auto until = juce::Time::getMillisecondCounter() + 300;
            while (juce::Time::getMillisecondCounter() < until)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            ASSERT_NE (window->getPeer(), nullptr);
            // The plug-in's window opens at its default size.
            EXPECT_EQ (window->getWidth(), 800);
            EXPECT_EQ (window->getHeight(), 693);
            window->removeFromDesktop();
        }
        juce::AudioBuffer<float> buffer (2, 512);
        renderBlock (*instance, buffer);
    }
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
    // The instance plays on without its window.
    juce::AudioBuffer<float> buffer (2, 512);
    renderBlock (*instance, buffer);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
    instance->releaseResources();
}
} // namespace

TEST_F (Vst3Host, OpensItsEditorHeadlessAndClosesIt)
{
    // Without a display the editor is made and closed but never put on the desktop.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        openAndCloseHostedEditor (makeInstance(), false);
    }
}

TEST (Vst3HostOnScreen, ShowsItsEditorAndClosesIt)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    openAndCloseHostedEditor (std::move (instance), true);
}
