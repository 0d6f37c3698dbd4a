// The built Murk.vst3 in a JUCE host with its editor open in a window: the page shows the panel,
// follows the host's changes and turns the host's parameters when a knob is dragged.

#include "DirectEngine.h"
#include "EditorWindow.h"
#include "JuceTestEnvironment.h"
#include "Panel.h"
#include "Pointer.h"
#include "Vst3Host.h"
#include "engine/Endpoints.h"

#include <gtest/gtest.h>

using namespace murk::test;

namespace
{
    /// Records the values that a host parameter is told about, in order.
    struct ValueRecorder : public juce::AudioProcessorParameter::Listener
    {
        // The recorder registers itself on construction and removes itself on destruction, so it
        // only records while its enclosing block is alive.
        explicit ValueRecorder (juce::AudioProcessorParameter& p) : parameter (p)   { parameter.addListener (this); }
        ~ValueRecorder() override                                                  { parameter.removeListener (this); }

        // Each notification is appended, including repeats of the same value; gesture begin and
        // end are ignored.
        void parameterValueChanged (int, float newValue) override   { values.push_back (newValue); }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter& parameter;
        std::vector<float> values;
    };

    // The condition sees the knob's arc pixel count, and only while the panel is shown, so a blank
    // or fallback screen never satisfies it; only the met flag is returned.
    bool waitForArc (const EditorWindow& window, panel::Knob knob, const std::function<bool (int)>& condition)
    {
        return waitForEditorImage (window, [&] (const juce::Image& image)
        {
            return panel::isShown (image) && condition (panel::getArcPixels (image, knob));
        }).second;
    }
}

TEST (EditorInVst3Host, ShowsThePanelFollowsTheHostAndTurnsItsParameters)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    auto plugin = loadBuiltVst3 (sampleRate, blockSize);
    auto& parameters = plugin->getParameters();

    auto window = openEditor (*plugin);
    // The host window must take the editor's fixed 715 x 400 size.
    EXPECT_EQ (window->getEditor().getWidth(), 715);
    EXPECT_EQ (window->getEditor().getHeight(), 400);

    auto [shown, isShown] = waitForEditorImage (*window, panel::isShown);
    saveArtifact (shown, "vst3-host-panel.png");
    ASSERT_TRUE (isShown) << "no panel on the screen";

    // Every knob shows its parameter's value: Drive's 6 dB of 24 as a quarter of the arc.
    auto driveAtDefault = panel::getArcPixels (shown, panel::drive);
    // At the default value the arc must already have some pixels, so the later "greater after
    // drag" check compares against a drawn arc.
    EXPECT_GT (driveAtDefault, 40);

    {
        SCOPED_TRACE ("a drag on Drive turns the host's parameter");
        ValueRecorder drive (*parameters[panel::drive]);
        // The dial area is in editor coordinates, so the editor's screen origin is added to get
        // the point to press on.
        auto centre = window->getEditorScreenArea().getPosition() + panel::getDialArea (panel::drive).getCentre();

        pointer::moveTo (centre);
        pointer::press();

        // Each 10 px of upward travel must add 1.2 dB to Drive's 6 dB default.
        for (int travel : { 10, 20, 30 })
        {
            pointer::moveTo (centre.translated (0, -travel));
            // travel / 10 is integer division: 10 gives 7.2 / 24 = 0.3, 20 gives 8.4 / 24 = 0.35
            // and 30 gives 9.6 / 24 = 0.4 as the normalised value.
            auto expected = (6.0f + 1.2f * static_cast<float> (travel / 10)) / 24.0f;
            // Only the latest recorded value must match within 1e-6; earlier notifications at the
            // same step are allowed.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return ! drive.values.empty() && std::abs (drive.values.back() - expected) < 1.0e-6f; }))
                << "travel " << travel;
        }

        pointer::release();
        // The loop runs on after the release so that any late notification is recorded before the
        // values are counted.
        runMessageLoop (std::chrono::milliseconds (100));

        // Consecutive values within 1e-6 of each other collapse into one, so repeated
        // notifications of a value count once.
        std::vector<float> distinct;

        for (auto v : drive.values)
            if (distinct.empty() || std::abs (distinct.back() - v) > 1.0e-6f)
                distinct.push_back (v);

        // Exactly three distinct values means no intermediate or extra value was sent during the
        // drag or after the release.
        ASSERT_EQ (distinct.size(), 3u);
        EXPECT_NEAR (distinct[0] * 24.0f, 7.2f, 1.0e-5f);
        EXPECT_NEAR (distinct[1] * 24.0f, 8.4f, 1.0e-5f);
        EXPECT_NEAR (distinct[2] * 24.0f, 9.6f, 1.0e-5f);
        EXPECT_NEAR (parameters[panel::drive]->getValue() * 24.0f, 9.6f, 1.0e-5f);
    }

    {
        SCOPED_TRACE ("the audio follows the dragged value");
        // Both buffers start from the same input so the plugin's output and the engine's output
        // can be compared sample by sample.
        auto fromPlugin = createInput (4 * blockSize), fromEngine = fromPlugin;
        processInBlocks (*plugin, fromPlugin, blockSize);

        DirectEngine engine (sampleRate);
        // The engine is set straight to 9.6 dB; matching output shows the dragged value reached
        // the audio, not only the parameter.
        engine.setParameter (performer::endpoints::drive, 9.6f);
        engine.process (fromEngine.getArrayOfWritePointers(), 0, fromEngine.getNumSamples());
        EXPECT_EQ (firstDifference (fromPlugin, fromEngine), -1);
    }

    auto driveAfterDrag = panel::getArcPixels (captureEditor (*window), panel::drive);
    EXPECT_GT (driveAfterDrag, driveAtDefault);

    {
        SCOPED_TRACE ("host automation and a host edit of Tone show on its knob");
        auto tone = parameters[panel::tone];
        auto audio = createInput (blockSize);

        // setValue changes the value without telling the host, as automation does; the knob must
        // still follow once blocks have been processed.
        tone->setValue (1.0f);
        processInBlocks (*plugin, audio, blockSize);
        EXPECT_TRUE (waitForArc (*window, panel::tone, [] (int pixels) { return pixels > 300; })) << "Tone at its maximum";

        // setValueNotifyingHost is the host-edit path; the arc must shrink below 30 pixels at the
        // minimum.
        tone->setValueNotifyingHost (0.0f);
        EXPECT_TRUE (waitForArc (*window, panel::tone, [] (int pixels) { return pixels < 30; })) << "Tone at its minimum";

        tone->setValueNotifyingHost (0.5f);
        EXPECT_TRUE (waitForArc (*window, panel::tone, [] (int pixels) { return pixels > 100 && pixels < 300; })) << "Tone in the middle";
    }

    // This image is the reference: after the rebuild both arcs must come back with the same pixel
    // counts.
    auto beforeRebuild = captureEditor (*window);

    {
        SCOPED_TRACE ("a rebuild for a new rate reloads the page with the current values");
        // Releasing and preparing again at a different rate forces a rebuild of the patch.
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, blockSize);

        auto [image, met] = waitForEditorImage (*window, [&] (const juce::Image& now)
        {
            return panel::isShown (now)
                && panel::getArcPixels (now, panel::drive) == panel::getArcPixels (beforeRebuild, panel::drive)
                && panel::getArcPixels (now, panel::tone) == panel::getArcPixels (beforeRebuild, panel::tone);
        });

        EXPECT_TRUE (met);
        EXPECT_NEAR (parameters[panel::drive]->getValue() * 24.0f, 9.6f, 1.0e-5f);

        // Nothing that the rebuild sent the page arrives after the reload to replace the panel.
        runMessageLoop (std::chrono::milliseconds (2000));
        auto settled = captureEditor (*window);
        saveArtifact (settled, "vst3-host-after-rebuild.png");
        EXPECT_TRUE (panel::isShown (settled));
    }

    {
        SCOPED_TRACE ("a status change shows in the page");
        juce::MemoryBlock notOurs;
        juce::MemoryOutputStream stream (notOurs, false);
        // A ValueTree of another type is not a state of this plugin, so loading it must put the
        // plugin into an error status that replaces the panel.
        juce::ValueTree ("SomethingElse").writeToStream (stream);
        setComponentState (*plugin, notOurs);

        auto [image, met] = waitForEditorImage (*window, [] (const juce::Image& now) { return ! panel::isShown (now); });
        saveArtifact (image, "vst3-host-status.png");
        EXPECT_TRUE (met) << "the panel still shows after an error status";
    }
}
