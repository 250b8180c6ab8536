// Loads the built bundle through JUCE's own VST3 hosting, as a host would, and checks what a
// host sees of it.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
