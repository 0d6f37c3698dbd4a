// The editor's size, resizability and background, from the manifest's view and the size that the
// processor remembers. The same table runs with the real browser and with none (its helper absent).

#include "ProcessorFixture.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <optional>

using namespace murk::test;

namespace
{
    struct SizingCase
    {
        const char* name;
        /// The manifest's "view" member; null for the product's own manifest (715 x 400, not resizable).
        const char* view;
        /// A size put into the processor through a state (only kept when every view is resizable).
        std::optional<std::pair<int, int>> storedSize;
        /// Open, close and open again, as a host does: the editor checked is the second one.
        bool reopen;
        /// A size that the host gives the editor after it opened; the editor checked is then the next one.
        std::optional<std::pair<int, int>> hostResize;

        int width, height;
        bool resizable;
        /// The pixel that the editor's own painting gives (ARGB), when the case is about the background.
        std::optional<juce::uint32> painted;
    };

    const SizingCase sizingCases[] = {
        { "FirstEditorUsesTheManifestView",   nullptr, {}, false, {}, 715, 400, false, {} },
        { "ReopenedEditorIsResizable",        nullptr, {}, true,  {}, 715, 400, true,  {} },
        { "NoViewsGive500x400",               "[]",    {}, false, {}, 500, 400, true,  {} },
        { "StoredWidthWithoutHeight",         R"({"width": 715, "height": 300})", std::pair (320, 0),  false, {}, 320, 400, true, {} },
        { "StoredWidthBelow50Gives600",       R"({"width": 715, "height": 300})", std::pair (30, 200), false, {}, 600, 200, true, {} },
        { "HostResizeIsRememberedForTheNext", R"({"width": 715, "height": 300})", {}, false, std::pair (640, 480), 640, 480, true, {} },
        { "ZeroWidthLeavesTheStoredSize",     R"({"width": 715, "height": 300})", {}, false, std::pair (0, 480),   715, 300, true, {} },
        { "BackgroundOf8Digits",      R"({"width": 400, "height": 300, "background": "ff202020"})",  {}, false, {}, 400, 300, true, 0xff202020 },
        { "BackgroundWithHash",       R"({"width": 400, "height": 300, "background": "#ff202020"})", {}, false, {}, 400, 300, true, 0xff202020 },
        { "BackgroundOf6DigitsIsClear", R"({"width": 400, "height": 300, "background": "#202020"})", {}, false, {}, 400, 300, true, 0x00000000 },
    };

    void PrintTo (const SizingCase& c, std::ostream* out)   { *out << c.name; }

    std::unique_ptr<juce::AudioProcessor> createProcessor (const SizingCase& c)
    {
        if (c.view == nullptr)
            return createPlugin();

        FakeEngineSpec spec;
        spec.programDetails = programDetails ({ stereoStream ("in") }, { stereoStream ("out") });
        return std::make_unique<TestPlugin> (TestPlugin::makeManifest ("org.test.sizes", "Sizes", "", c.view), spec);
    }

    template <typename Processor>
    void storeSize (Processor& processor, std::pair<int, int> size)
    {
        juce::ValueTree state (juce::Identifier ("Cmajor"));
        state.setProperty ("viewWidth", size.first, nullptr);

        if (size.second != 0)
            state.setProperty ("viewHeight", size.second, nullptr);

        processor.applyNewState (state);
    }

    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioProcessor& processor)
    {
        return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    }
}

class EditorSizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P (EditorSizing, FollowsTheViewAndTheStoredSize)
{
    const auto& c = GetParam();
    auto processor = createProcessor (c);

    if (c.storedSize)
        storeSize (dynamic_cast<TestPlugin&> (*processor), *c.storedSize);

    auto editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);

    if (c.reopen || c.hostResize)
    {
        if (c.hostResize)
            editor->setSize (c.hostResize->first, c.hostResize->second);

        editor.reset();
        editor = openEditor (*processor);
    }

    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    EXPECT_EQ (editor->isResizable(), c.resizable);

    auto constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 250);
    EXPECT_EQ (constrainer->getMinimumHeight(), 160);
    EXPECT_EQ (constrainer->getMaximumWidth(), 32768);
    EXPECT_EQ (constrainer->getMaximumHeight(), 32768);

    if (c.painted)
    {
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        editor->paint (g);
        EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), *c.painted);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, EditorSizing, ::testing::ValuesIn (sizingCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EditorSizingWhileResizing, ABoundsChangeOfTheHolderDuringLayoutChangesNothing)
{
    auto processor = createPlugin();
    auto editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);

    // Laying out sets the holder to the editor's size, which reports back as a child bounds change;
    // the editor must keep the size it was given, even one below the holder's 50 px minimum.
    editor->setSize (40, 30);
    EXPECT_EQ (editor->getWidth(), 40);
    EXPECT_EQ (editor->getHeight(), 30);
}
