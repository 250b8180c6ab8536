// The standalone application: the plug-in in a window of its own, with a small transport
// standing in for a host's (play/stop and tempo), so the sequencer runs outside a host too.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>

namespace
{
/** A host-like transport: answers the processor's play-head queries and advances after each
    audio block, counted from the device callback that runs after the plug-in's. */
class StandaloneTransport : public juce::AudioPlayHead,
                            public juce::AudioIODeviceCallback
{
public:
    // Answers from the state left by the last finished block, so during a block the processor sees
    // the position of its first sample.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double bpm = tempo.load();
        const double beats = positionBeats.load();
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (playing.load());
        info.setPpqPosition (beats);
        // Bars are four beats long: at beat 9.5, floor (9.5 / 4) * 4 gives a bar start of 8.
        info.setPpqPositionOfLastBarStart (std::floor (beats / 4.0) * 4.0);
        info.setTimeInSamples (samplePosition.load());
        info.setTimeInSeconds (sampleRate > 0 ? (double) samplePosition.load() / sampleRate : 0.0);
        return info;
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // The device manager adds this callback's output to the plug-in's, so a buffer left
        // unwritten would put stray samples in the mix.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);

        if (playing.load() && sampleRate > 0)
        {
            // 480 samples at 48000 Hz and 120 bpm add 480 / 48000 * 120 / 60 = 0.02 beats. Adding
            // up block by block lets a tempo change affect only what follows, without moving the
            // current position.
            positionBeats.store (positionBeats.load() + numSamples / sampleRate * tempo.load() / 60.0);
            samplePosition.fetch_add (numSamples);
        }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { sampleRate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    // Starting from a stop rewinds to zero, while a repeated start leaves the position alone.
    // Stopping keeps the position until the next start.
    void setPlaying (bool shouldPlay)
    {
        if (shouldPlay && ! playing.load())
        {
            positionBeats.store (0.0);
            samplePosition.store (0);
        }
        // Set after the rewind, so the audio callback does not begin advancing from the old
        // position.
        playing.store (shouldPlay);
    }

    // Atomic because the transport bar writes these on the message thread while the audio callback
    // reads them without a lock.
    std::atomic<double> tempo { 120.0 };
    std::atomic<bool> playing { true };

private:
    std::atomic<double> positionBeats { 0.0 };
    std::atomic<juce::int64> samplePosition { 0 };
    // A placeholder until audioDeviceAboutToStart supplies the device's real rate.
    double sampleRate = 48000.0;
};

// Controls for a transport that it only refers to, so the transport must outlive this component.
class TransportBar : public juce::Component
{
public:
    explicit TransportBar (StandaloneTransport& t) : transport (t)
    {
        playButton.setClickingTogglesState (true);
        playButton.setToggleState (transport.playing.load(), juce::dontSendNotification);
        // The button has already toggled when this runs, so getToggleState() is the state the user
        // has just asked for.
        playButton.onClick = [this]
        {
            transport.setPlaying (playButton.getToggleState());
            playButton.setButtonText (playButton.getToggleState() ? "Stop" : "Play");
        };
        // Matches the transport's default of playing; if that default changes, this text must
        // change with it.
        playButton.setButtonText ("Stop");

        // The range comes before the value because a slider limits values to its current range,
        // and 120 lies outside the default one.
        tempoSlider.setRange (20.0, 300.0, 0.1);
        tempoSlider.setValue (transport.tempo.load(), juce::dontSendNotification);
        tempoSlider.setTextValueSuffix (" bpm");
        tempoSlider.onValueChange = [this] { transport.tempo.store (tempoSlider.getValue()); };

        addAndMakeVisible (playButton);
        addAndMakeVisible (tempoSlider);
        // Comes last because it calls resized(), and the window takes its size from this
        // component.
        setSize (360, 40);
    }

    void resized() override
    {
        // At 360 by 40 the margins leave 348 by 28: 70 for the button, a gap of 6 and 272 for the
        // slider.
        auto r = getLocalBounds().reduced (6);
        playButton.setBounds (r.removeFromLeft (70));
        r.removeFromLeft (6);
        tempoSlider.setBounds (r);
    }

private:
    StandaloneTransport& transport;
    juce::TextButton playButton;
    juce::Slider tempoSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
};

// Joins the plug-in window, the transport and its small window. The processor and the device
// manager hold plain pointers to the transport, so shutdown() has to detach it from both.
class ZembritStandaloneApp : public juce::JUCEApplication
{
public:
    ZembritStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The final false leaves the settings owned by appProperties, which therefore has to
        // outlive this window.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);

        if (auto* holder = mainWindow->pluginHolder.get())
        {
            // The player only installs its own play-head when the processor has none.
            holder->processor->setPlayHead (&transport);
            // If a device is already open, this calls audioDeviceAboutToStart at once, so the
            // transport learns the sample rate here.
            holder->deviceManager.addAudioCallback (&transport);
        }

        transportWindow = std::make_unique<juce::DocumentWindow> ("Zembrit Transport",
                                                                  juce::Colours::darkgrey,
                                                                  juce::DocumentWindow::minimiseButton);
        transportWindow->setUsingNativeTitleBar (true);
        // The window owns the bar and, because of the true, sizes itself to fit it.
        transportWindow->setContentOwned (new TransportBar (transport), true);
        // Sits 80 pixels above the main window but never above the screen's top: y = 200 gives
        // 120, y = 50 gives 0.
        transportWindow->setTopLeftPosition (mainWindow->getX(), juce::jmax (0, mainWindow->getY() - 80));

        mainWindow->setVisible (true);
        transportWindow->setVisible (true);
    }

    void shutdown() override
    {
        if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        {
            // The transport leaves the audio callback first, then playback stops, and only then is
            // the play-head cleared, so no block is running while that pointer changes.
            mainWindow->pluginHolder->deviceManager.removeAudioCallback (&transport);
            mainWindow->pluginHolder->stopPlaying();
            mainWindow->pluginHolder->processor->setPlayHead (nullptr);
        }
        transportWindow = nullptr;
        mainWindow = nullptr;
        // Saved after the main window is gone, because that window stores its position in these
        // settings as it is destroyed.
        appProperties.saveIfNeeded();
    }

    // Plug-in state is saved here, while the holder still exists; shutdown() does not save it.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        quit();
    }

private:
    // Members are destroyed in reverse order, so the settings and the transport outlast both
    // windows that use them.
    juce::ApplicationProperties appProperties;
    StandaloneTransport transport;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::DocumentWindow> transportWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
// JUCE's start-up code calls this factory and takes ownership of the returned object.
juce::JUCEApplicationBase* juce_CreateApplication() { return new ZembritStandaloneApp(); }
