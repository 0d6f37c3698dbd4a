// The patch's status as the processor keeps it, and the text of "console" events.

#include "ProcessorFixture.h"

#include <atomic>
#include <sstream>
#include <thread>

using namespace murk::test;

namespace
{
    /// What the processor writes to the standard output while it lives.
    struct CapturedOutput
    {
        // captured is declared before previous, so it is built first and its buffer exists when
        // cout is pointed at it; the destructor puts cout's old buffer back, so output is captured
        // exactly for the object's lifetime.
        CapturedOutput()  : previous (std::cout.rdbuf (captured.rdbuf())) {}
        ~CapturedOutput() { std::cout.rdbuf (previous); }

        std::string text() const   { return captured.str(); }

        std::ostringstream captured;
        std::streambuf* previous;
    };
}

// Repeating the same text and flag keeps a single status; the same text with another flag still
// replaces it, and an empty text clears the error flag too.
TEST (PatchStatus, KeepsTheLastDistinctStatus)
{
    auto plugin = createPlugin();
    ASSERT_EQ (plugin->getStatus().text, "Loaded: Murk");

    plugin->setStatus ("Loading: Murk.cmajorpatch", false);
    plugin->setStatus ("Loading: Murk.cmajorpatch", false);
    EXPECT_EQ (plugin->getStatus().text, "Loading: Murk.cmajorpatch");
    EXPECT_FALSE (plugin->getStatus().isError);

    plugin->setStatus ("Loading: Murk.cmajorpatch", true);   // same text, other flag
    EXPECT_TRUE (plugin->getStatus().isError);

    plugin->setStatus ({}, false);
    EXPECT_EQ (plugin->getStatus().text, "");
    EXPECT_FALSE (plugin->getStatus().isError);
}

TEST (PatchStatus, ReportsFromAHostThreadWhileTheMessageThreadReads)
{
    auto plugin = createPlugin();
    std::atomic<bool> running { true };

    std::thread host ([&]
    {
        // The two texts differ in length and the error flag changes on another period, so a read
        // that mixed two writes would show up as a broken prefix.
        for (int i = 0; running; ++i)
            plugin->setStatus (i % 2 == 0 ? "Loading: Murk.cmajorpatch" : "a much longer status text that a build error could give", i % 3 == 0);
    });

    for (int i = 0; i < 20000; ++i)
    {
        auto status = plugin->getStatus();
        // Every read must be one whole text; "Loaded: Murk" is allowed because reads can start
        // before the host thread's first write.
        ASSERT_TRUE (status.text.rfind ("Loading", 0) == 0 || status.text.rfind ("a much", 0) == 0 || status.text == "Loaded: Murk");
    }

    running = false;
    host.join();
}

TEST (PatchStatus, ConsoleEventsAreWrittenAsTheyCome)
{
    auto plugin = createPlugin();
    auto object = choc::value::createObject();
    object.setMember ("a", 1);
    object.setMember ("b", "two");
    auto array = choc::value::createEmptyArray();
    array.addArrayElement (1);
    array.addArrayElement (2.5);

    // Floats print with six decimals and no exponent, objects and arrays as JSON-like text, an
    // empty value as null, and no newline follows any of them.
    const std::pair<choc::value::Value, std::string> cases[] = {
        { choc::value::Value (int64_t (-5)), "-5" },
        { choc::value::Value (int32_t (7)), "7" },
        { choc::value::Value (0.5f), "0.500000" },
        { choc::value::Value (-1.0e10), "-10000000000.000000" },
        { choc::value::Value (true), "true" },
        { choc::value::Value (false), "false" },
        { choc::value::Value ("two\nlines"), "two\nlines" },
        { object, R"({"a": 1, "b": "two"})" },
        { array, "[1, 2.5]" },
        { choc::value::Value(), "null" },
    };

    for (auto& [value, expected] : cases)
    {
        CapturedOutput output;
        plugin->handleOutputEvent ("console", value);
        EXPECT_EQ (output.text(), expected);
    }

    // Event names are matched exactly and case-sensitively; other names write nothing, and
    // successive console events are joined with no separator, giving "a1".
    CapturedOutput output;
    plugin->handleOutputEvent ("console", choc::value::Value ("a"));
    plugin->handleOutputEvent ("console", choc::value::Value (int32_t (1)));
    plugin->handleOutputEvent ("Console", choc::value::Value ("ignored"));
    plugin->handleOutputEvent ("consoles", choc::value::Value ("ignored"));
    plugin->handleOutputEvent ("out", choc::value::Value ("ignored"));
    EXPECT_EQ (output.text(), "a1");
}
