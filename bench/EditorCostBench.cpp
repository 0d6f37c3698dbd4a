// What the open editor costs while a host automates a parameter: the built Murk.vst3, loaded with
// JUCE's VST3 hosting as a host loads it, shows its editor in a window on the display (the panel
// painted), while a thread processes 512-frame blocks at 48 kHz in real time, as a host's audio
// thread does. For 10 seconds the host sets Drive before every block (a sweep up and down its
// range every 4 seconds, so that every block brings a new value the knob shows), then for
// 10 seconds nothing changes. Prints, for each phase, the CPU time of the browser helper and of
// the WebKit processes under it (utime + stime from /proc/<pid>/stat) as a share of one core.
// Targets: at most 5 % while automating, at most 0.5 % while nothing changes.
//
//   tests/editor/run-on-display.sh xvfb-run build/bench/murk_editor_cost_bench [--seconds=N]
//
// It needs a display with a window manager, as a desktop host has (make bench starts one).

#include "EditorWindow.h"
#include "JuceTestEnvironment.h"
#include "Panel.h"
#include "Processes.h"
#include "Vst3Host.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include <unistd.h>

using namespace murk::test;
using Clock = std::chrono::steady_clock;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    struct CPUShare
    {
        double helper = 0, webKit = 0;
    };

    /// The editor's processes' CPU time while the message loop runs for this long, as % of a core.
    CPUShare measureEditorCPU (pid_t helper, std::chrono::duration<double> duration)
    {
        auto processes = withDescendants (helper);
        std::map<pid_t, long long> before;

        for (auto p : processes)
            before[p] = cpuTicksOf (p);

        auto start = Clock::now();
        runMessageLoop (std::chrono::duration_cast<std::chrono::milliseconds> (duration));
        auto wall = std::chrono::duration<double> (Clock::now() - start).count();

        CPUShare share;
        auto ticksPerSecond = double (sysconf (_SC_CLK_TCK));

        for (auto p : processes)
        {
            auto ticks = std::max (0LL, cpuTicksOf (p) - before[p]);   // 0 for one that ended meanwhile
            auto percent = 100.0 * double (ticks) / ticksPerSecond / wall;
            (p == helper ? share.helper : share.webKit) += percent;
        }

        return share;
    }

    /// A host's audio thread: one block every 512 frames of real time, each after setting the
    /// parameter when automating.
    class AudioThread
    {
    public:
        AudioThread (juce::AudioPluginInstance& p, juce::AudioProcessorParameter& automated)
            : plugin (p), parameter (automated), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        std::atomic<bool> automating { false };

    private:
        void run()
        {
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            auto blockDuration = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            auto next = Clock::now();
            const int blocksPerSweep = int (2.0 * sampleRate / blockSize);

            for (int block = 0; running; ++block)
            {
                if (automating)
                {
                    auto phase = block % (2 * blocksPerSweep);
                    auto position = float (phase < blocksPerSweep ? phase : 2 * blocksPerSweep - phase) / float (blocksPerSweep);
                    parameter.setValue (position);
                }

                audio.clear();
                plugin.processBlock (audio, midi);

                next += blockDuration;
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioProcessorParameter& parameter;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    int ignoreXError (Display*, XErrorEvent*)   { return 0; }

    void print (const char* phase, CPUShare share, double target)
    {
        std::printf ("editor CPU %s: %.2f %% of a core (helper %.2f %%, WebKit %.2f %%) (target: at most %.1f %%)\n",
                     phase, share.helper + share.webKit, share.helper, share.webKit, target);
    }
}

int main (int argc, char** argv)
{
    double seconds = 10;

    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--seconds=", 10) == 0)
            seconds = std::atof (argv[i] + 10);

    // As a desktop host does: X errors are the host's to handle, never Xlib's default handler's.
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI juce;

    auto plugin = loadBuiltVst3 (sampleRate, blockSize);
    auto window = openEditor (*plugin);

    if (! waitForEditorImage (*window, panel::isShown, std::chrono::seconds (30)).second)
    {
        std::fprintf (stderr, "the editor showed no panel\n");
        return 1;
    }

    auto helpers = webViewHelpers();

    if (helpers.size() != 1)
    {
        std::fprintf (stderr, "expected one browser helper, found %zu\n", helpers.size());
        return 1;
    }

    AudioThread audioThread (*plugin, *plugin->getParameters()[panel::drive]);
    runMessageLoop (std::chrono::milliseconds (2000));   // the page settles

    audioThread.automating = true;
    auto automated = measureEditorCPU (*helpers.begin(), std::chrono::duration<double> (seconds));

    audioThread.automating = false;
    runMessageLoop (std::chrono::milliseconds (500));   // the last change is drawn
    auto quiet = measureEditorCPU (*helpers.begin(), std::chrono::duration<double> (seconds));

    print ("with a parameter automated every block", automated, 5.0);
    print ("with nothing changing", quiet, 0.5);
    return 0;
}
