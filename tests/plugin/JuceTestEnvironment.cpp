/*
 * Makes JUCE available to every test through a googletest global environment, which creates the
 * GUI initialiser before the first test and destroys it after the last. The helpers then run the
 * message loop on the calling thread, either for a fixed time or in short slices until a condition
 * holds.
 */
#include "JuceTestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace murk::test
{

namespace
{
    struct JuceEnvironment : public ::testing::Environment
    {
        void SetUp() override      { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override   { initialiser.reset(); }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    // This registers the environment during static initialisation, before main runs the tests, and
    // googletest owns the object from then on.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
}

void runMessageLoop (std::chrono::milliseconds time)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (time.count()));
}

bool runMessageLoopUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;

    // The condition is checked before each slice, so one that already holds returns at once
    // without running the loop. The result is false only when the condition still fails after the
    // deadline has passed.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        // Short slices keep the wait close to the moment the condition becomes true.
        runMessageLoop (std::chrono::milliseconds (2));
    }

    return true;
}

} // namespace murk::test
