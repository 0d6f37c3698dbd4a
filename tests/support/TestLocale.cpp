// When MURK_TEST_LOCALE names one of the locales that the build made for the tests, the whole test
// program runs with it set, the way a host that calls setlocale runs the plug-in. The tests still
// expect the texts of the C locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
    struct LocaleEnvironment : public ::testing::Environment
    {
        void SetUp() override
        {
            auto name = std::getenv ("MURK_TEST_LOCALE");

            if (name == nullptr)
                return;

            setenv ("LOCPATH", MURK_TEST_LOCALES, 1);
            ASSERT_NE (std::setlocale (LC_ALL, name), nullptr) << name << " is not in " << MURK_TEST_LOCALES;

            char text[16];
            std::snprintf (text, sizeof (text), "%g", 2.5);
            ASSERT_STREQ (text, "2,5") << name << " should write a decimal comma";
        }
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new LocaleEnvironment());
}
