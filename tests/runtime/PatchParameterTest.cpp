/*
 * Tests `PatchParameter`: how it reads properties from an endpoint annotation, snaps and clamps
 * values, turns values into text and back, and sends changes and gestures. It uses two kinds of
 * parameter. `makeParameter` builds one from a one-endpoint JSON list with no performer, which is
 * enough for properties and text. `TapePerformer` builds the tape engine's real
 * `AudioMIDIPerformer`, so `setValue` posts real events and the input queue can be filled until it
 * refuses more.
 */
#include "cmaj/PatchParameter.h"
#include "engine/MurkEngine.h"
#include "engine/ProgramDetails.h"
#include "choc/JSON.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /// A parameter over an event endpoint with this annotation, without a performer.
    cmaj::PatchParameter makeParameter (const std::string& annotationJSON, const std::string& type = "float32")
    {
        // The annotation and type are spliced in as raw text, so `annotationJSON` must itself be
        // valid JSON. The endpoint is always named "p" and read as an input.
        auto endpoint = cmaj::readEndpointList (choc::json::parse (
            R"([{"endpointID": "p", "endpointType": "event", "dataType": {"type": ")" + type + R"("},
                 "annotation": )" + annotationJSON + R"(, "purpose": "parameter"}])"), true).front();
        // A null performer gives a parameter that can be queried and formatted without any audio
        // engine.
        return cmaj::PatchParameter (nullptr, endpoint);
    }

    /// The tape engine's performer with its endpoints, as a renderer would set it up.
    struct TapePerformer
    {
        TapePerformer()
        {
            auto engine = performer::createEngine();
            // The build settings are set before any endpoint handle is looked up or the performer
            // is created.
            engine.engine->setBuildSettings (R"({"frequency": 44100})");
            auto details = choc::json::parse (performer::programDetailsJSON);
            inputs = cmaj::readEndpointList (details["inputs"], true);
            auto outputs = cmaj::readEndpointList (details["outputs"], false);

            // Handles are looked up by endpoint ID for both the inputs and the outputs, as a
            // renderer would do before processing.
            for (auto* list : { &inputs, &outputs })
                for (auto& e : *list)
                    e.handle = engine.engine->getEndpointHandle (e.endpointID.c_str());

            audioMIDIPerformer = std::make_shared<cmaj::AudioMIDIPerformer> (
                choc::com::Ptr<cmaj::PerformerInterface>::adopt (engine.engine->createPerformer()), inputs, outputs);
        }

        std::shared_ptr<cmaj::PatchParameter> makeParameter (std::string_view id)
        {
            // The result of `findEndpoint` is dereferenced without a check, so `id` must name one
            // of the engine's inputs.
            return std::make_shared<cmaj::PatchParameter> (audioMIDIPerformer, *cmaj::findEndpoint (inputs, id));
        }

        cmaj::EndpointDetailsList inputs;
        std::shared_ptr<cmaj::AudioMIDIPerformer> audioMIDIPerformer;
    };
}

// Output from `formatFloatValue` is the shortest text that reads back as the same float. Whole
// numbers get ".0" and -0 prints as "0.0". Plain notation is used from 1e-6 up to 1e20, and
// exponent form beyond that (1e-7 gives "1e-7", 1e21 gives "1e21").
TEST (PatchParameter, FloatTextIsTheShortestRoundTrip)
{
    const std::pair<float, const char*> cases[] =
    {
        { 6.0f, "6.0" }, { 2.55f, "2.55" }, { 0.3f, "0.3" }, { 0.000001f, "0.000001" }, { 1e-7f, "1e-7" },
        { 2.5e-8f, "2.5e-8" }, { 1e21f, "1e21" }, { 20000.0f, "20000.0" }, { -9.0f, "-9.0" },
        { 0.0f, "0.0" }, { -0.0f, "0.0" }, { 27.5f, "27.5" }, { 10200.0f, "10200.0" }, { 0.15f, "0.15" },
        { 1e20f, "100000000000000000000.0" }, { 1.5e-6f, "0.0000015" }, { -2.5e-8f, "-2.5e-8" }, { 3.4e38f, "3.4e38" },
    };

    for (auto& [value, text] : cases)
        EXPECT_EQ (cmaj::formatFloatValue (value), text) << value;
}

TEST (PatchParameter, ReadsItsPropertiesFromTheAnnotation)
{
    // The temporary `TapePerformer` dies after this line. The parameter shares ownership of its
    // `AudioMIDIPerformer`, so `tone` stays usable.
    auto tone = TapePerformer().makeParameter ("tone");
    EXPECT_EQ (tone->name, "Tone");
    EXPECT_EQ (tone->minValue, 400.0f);
    EXPECT_EQ (tone->maxValue, 20000.0f);
    EXPECT_EQ (tone->defaultValue, 8000.0f);
    EXPECT_EQ (tone->getValue(), 8000.0f);
    EXPECT_EQ (tone->endpointHandle, 9u);
    EXPECT_TRUE (tone->unit.empty() && tone->group.empty() && tone->valueStrings.empty());
    EXPECT_TRUE (tone->isAutomatable);
    EXPECT_FALSE (tone->isBoolean || tone->isHidden || tone->isDiscrete);

    // With an empty annotation the name falls back to the endpoint ID, the range to 0..1 and the
    // default to 0.
    auto bare = makeParameter ("{}");
    EXPECT_EQ (bare.name, "p");
    EXPECT_EQ (bare.minValue, 0.0f);
    EXPECT_EQ (bare.maxValue, 1.0f);
    EXPECT_EQ (bare.defaultValue, 0.0f);

    // The "text" annotation is split at "|" into `valueStrings`.
    auto full = makeParameter (R"({"name": "Mode", "min": 1, "max": 3, "init": 2, "unit": "x", "group": "A/B", "step": 1,
                                   "text": "One|Two|Three", "automatable": false, "hidden": true, "discrete": true})");
    EXPECT_EQ (full.name, "Mode");
    EXPECT_EQ (full.group, "A/B");
    EXPECT_EQ (full.valueStrings, (std::vector<std::string> { "One", "Two", "Three" }));
    EXPECT_FALSE (full.isAutomatable);
    EXPECT_TRUE (full.isHidden && full.isDiscrete);
}

TEST (PatchParameter, CountsDiscreteOptionsAndSnaps)
{
    struct Case { const char* annotation; uint32_t options; float in, out; };

    // Worked snaps. With min 0.25 and step 0.5, 1.1 is 1.7 steps above the minimum, which rounds
    // to 2 and gives 1.25. With 0..2.2 and step 0.5 there are 5 options, and 2.6 snaps to 2.5 and
    // is then clamped to 2.2. A three-string list over 0..10 places options at 0, 5 and 10, so 3
    // goes to 5 and 2 goes to 0. A "%d" pattern is not a list and gives 0 options.
    const Case cases[] =
    {
        { R"({})",                                                    0, 0.3f, 0.3f },
        { R"({"min": 0, "max": 10})",                                 0, 11.0f, 10.0f },
        { R"({"min": 0, "max": 10})",                                 0, -1.0f, 0.0f },
        { R"({"min": 0.25, "max": 2, "step": 0.5})",                  0, 1.1f, 1.25f },   // steps count from the minimum
        { R"({"min": 0, "max": 2, "step": 0.5, "discrete": true})",   5, 0.7f, 0.5f },
        { R"({"min": 0, "max": 2.2, "step": 0.5, "discrete": true})", 5, 2.6f, 2.2f },    // snapped past the top, then clamped
        { R"({"min": 0, "max": 10, "discrete": true})",               0, 3.3f, 3.3f },
        { R"({"min": 0, "max": 10, "text": "a|b|c"})",                3, 3.0f, 5.0f },
        { R"({"min": 0, "max": 10, "text": "a|b|c"})",                3, 2.0f, 0.0f },
        { R"({"min": 0, "max": 10, "text": "%d"})",                   0, 3.0f, 3.0f },
        { R"({"boolean": true})",                                     2, 0.7f, 1.0f },
    };

    for (auto& c : cases)
    {
        auto p = makeParameter (c.annotation);
        EXPECT_EQ (p.getNumDiscreteOptions(), c.options) << c.annotation;
        EXPECT_EQ (p.snapAndConstrainValue (c.in), c.out) << c.annotation;
    }

    // NaN ends up at the minimum.
    EXPECT_EQ (makeParameter (R"({"min": -3, "max": 3})").snapAndConstrainValue (std::nanf ("")), -3.0f);
}

TEST (PatchParameter, TurnsValuesIntoText)
{
    TapePerformer tape;
    auto drive = tape.makeParameter ("drive");
    auto outGain = tape.makeParameter ("outGain");
    // Values are clamped to the range before formatting, then written with the same rules as
    // `formatFloatValue`.
    EXPECT_EQ (drive->getValueAsString (12.0f), "12.0");
    EXPECT_EQ (drive->getValueAsString (30.0f), "24.0");   // clamped first
    EXPECT_EQ (outGain->getValueAsString (-9.0f), "-9.0");

    auto options = makeParameter (R"({"min": 0, "max": 2, "text": "Off|Low|High"})");
    // The value picks the nearest option string: 1.4 maps to index 1, 1.6 rounds to index 2, and
    // -7 is clamped to index 0.
    EXPECT_EQ (options.getValueAsString (1.4f), "Low");
    EXPECT_EQ (options.getValueAsString (1.6f), "High");
    EXPECT_EQ (options.getValueAsString (-7.0f), "Off");

    // The value is 12.4 for every pattern. Integer conversions get it truncated to 12 (shown as
    // "c" by %x), "%%" becomes "%", and conversions that are not numeric are left as written.
    const std::pair<const char*, const char*> patterns[] =
    {
        { "%d dB",        "12 dB" },
        { "%.2f%%",       "12.40%" },
        { "%5.1f",        " 12.4" },
        { "level %s %n",  "level %s %n" },   // only numeric conversions are filled
        { "%d/%x",        "12/c" },
        { "plain",        "plain" },
    };

    for (auto& [pattern, text] : patterns)
        EXPECT_EQ (makeParameter (std::string (R"({"min": 0, "max": 100, "text": ")") + pattern + "\"}").getValueAsString (12.4f), text) << pattern;
}

TEST (PatchParameter, ParsesTextIntoValues)
{
    auto drive = TapePerformer().makeParameter ("drive");

    // Leading whitespace is skipped and trailing text after the number is ignored. Text before the
    // number, blank input, or a number outside the double range gives nothing.
    const std::pair<const char*, std::optional<float>> cases[] =
    {
        { "12",          12.0f },
        { "12 dB",       12.0f },
        { " \t18 \n\r",  18.0f },
        { "\v\f-5",      -5.0f },   // not clamped here
        { "100",         100.0f },
        { "2.5e1x",      25.0f },
        { "dB 12",       std::nullopt },
        { "",            std::nullopt },
        { "   ",         std::nullopt },
        { "1e999",       std::nullopt },   // too large for a double
        { "-1e999",      std::nullopt },
        { "1e-999",      std::nullopt },   // too small for a double
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (drive->getStringAsValue (text), expected) << text;

    auto options = makeParameter (R"({"min": 0, "max": 2, "text": "Off|Low|High"})");
    // Option names match after trimming and ignoring case. Numeric text is not accepted for a
    // parameter with options.
    EXPECT_EQ (options.getStringAsValue (" low "), 1.0f);
    EXPECT_EQ (options.getStringAsValue ("HIGH"), 2.0f);
    EXPECT_EQ (options.getStringAsValue ("1"), std::nullopt);
}

TEST (PatchParameter, SetValueSendsOnlyChangesUnlessForced)
{
    TapePerformer tape;
    auto drive = tape.makeParameter ("drive");
    std::vector<float> changes;
    drive->valueChanged = [&] (float v) { changes.push_back (v); };

    // `setValue` returns true only when it sent a change. Passing true as the second argument
    // sends even an equal value, which is why 6.0 is reported twice in a row here.
    EXPECT_FALSE (drive->setValue (6.0f, false));       // the default: unchanged
    EXPECT_TRUE (drive->setValue (6.0f, true));
    EXPECT_TRUE (drive->setValue (50.0f, false));
    EXPECT_FALSE (drive->setValue (24.0f, false));      // 50 was clamped to 24
    EXPECT_EQ (changes, (std::vector<float> { 6.0f, 24.0f }));
    EXPECT_EQ (drive->getValue(), 24.0f);

    int gestures = 0;
    drive->gestureStart = [&] { gestures += 1; };
    // Start adds 1 and end adds 10, so a total of 11 proves each callback ran exactly once.
    drive->gestureEnd = [&] { gestures += 10; };
    drive->sendGestureStart();
    drive->sendGestureEnd();
    EXPECT_EQ (gestures, 11);
}

TEST (PatchParameter, AFullQueueKeepsTheValueButSendsNothing)
{
    TapePerformer tape;
    auto noise = tape.makeParameter ("noise");
    int changes = 0;
    noise->valueChanged = [&] (float) { ++changes; };

    float filler = 0;
    // Posts filler events until the performer's queue refuses one, which leaves no room for the
    // parameter's event.
    while (tape.audioMIDIPerformer->postEvent (8, 0, &filler, sizeof (filler))) {}

    // The new value is stored even though it could not be sent, and `valueChanged` is not called.
    EXPECT_FALSE (noise->setValue (0.5f, false));
    EXPECT_EQ (noise->getValue(), 0.5f);
    EXPECT_EQ (changes, 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (noise->setValue (0.6f, false, -1, 20));   // waits for room, then gives up
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (20));
    EXPECT_EQ (changes, 0);

    float silence[2][16] = {};
    float* channels[] = { silence[0], silence[1] };
    // Processing one 16-frame block consumes queued events. That frees room, so the next change is
    // sent and reported.
    tape.audioMIDIPerformer->process (channels, 2, 2, 16, {}, {});

    EXPECT_TRUE (noise->setValue (0.7f, false));
    EXPECT_EQ (changes, 1);
}
