#include "BenchSupport.h"

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// One tick of the editor's 33 ms timer in the default window (800 x 693), reported as its share
// of the tick period ("tickShare"): idle (stopped, nothing changed) the budget is 1.5 %, 0.5 ms.
// The playing case plays the default beat between ticks (untimed) so that the grid's play step,
// the lock ranges and the meter move; the sixth tick takes the undo checkpoint, which builds the
// whole state tree.

namespace
{
enum class TickCase { idle, playing, sixth };

void tickLoop (benchmark::State& state, TickCase which)
{
    makeEmbeddedTypefaces();
    ZembritProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    zbbench::PlayingHead head;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // The audio a tick period holds: about three blocks.
    auto play = [&] {
        for (int i = 0; i < 3; ++i)
        {
            processor.processBlock (buffer, midi);
            head.ppq += block / rate * 2.0;
        }
    };

    {
        ZembritEditor editor (processor, ZembritEditor::Services {});
        editor.stopTimer(); // the benchmark is the timer
        for (int i = 0; i < 12; ++i)
            editor.timerCallback();

        for (auto _ : state)
        {
            if (which == TickCase::playing)
            {
                play();
                // Timing the tick alone; the blocks are the audio thread's.
                const auto start = std::chrono::steady_clock::now();
                editor.undoTickCount = 0;
                editor.timerCallback();
                const auto end = std::chrono::steady_clock::now();
                state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            }
            else
            {
                const auto start = std::chrono::steady_clock::now();
                editor.undoTickCount = which == TickCase::sixth ? 5 : 0;
                editor.timerCallback();
                const auto end = std::chrono::steady_clock::now();
                state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            }
        }
        state.counters["tickShare"] = benchmark::Counter ((double) state.iterations() * 0.033,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}
} // namespace

static void editorTickIdle (benchmark::State& state) { tickLoop (state, TickCase::idle); }
static void editorTickPlaying (benchmark::State& state) { tickLoop (state, TickCase::playing); }
static void editorTickSixth (benchmark::State& state) { tickLoop (state, TickCase::sixth); }
BENCHMARK (editorTickIdle)->Unit (benchmark::kMicrosecond)->UseManualTime();
BENCHMARK (editorTickPlaying)->Unit (benchmark::kMicrosecond)->UseManualTime();
BENCHMARK (editorTickSixth)->Unit (benchmark::kMicrosecond)->UseManualTime();
