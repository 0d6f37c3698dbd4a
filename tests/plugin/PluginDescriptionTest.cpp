// What the processor tells about itself: names and the plug-in description, from the built patch's
// manifest, and the fallbacks when nothing is built.

#include "ProcessorFixture.h"
#include "TestPlugin.h"

using namespace murk::test;

namespace
{
    // XORs each byte into a 64-bit hash and multiplies, letting it wrap, then keeps the low 32
    // bits reinterpreted as a signed int, the form uniqueId holds.
    int32_t fnv1a32 (const std::string& text)
    {
        uint64_t hash = 14695981039346656037ull;

        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;

        return static_cast<int32_t> (static_cast<uint32_t> (hash));
    }

    juce::PluginDescription describe (juce::AudioPluginInstance& plugin)
    {
        juce::PluginDescription description;
        // Filled in beforehand to show that fillInPluginDescription leaves the channel counts as
        // it found them.
        description.numInputChannels = 77;   // not the processor's to fill
        plugin.fillInPluginDescription (description);
        return description;
    }

    // "Cmajor:" followed by a JSON object of the manifest's ID, name and patch file location.
    const juce::String murkIdentifier = R"(Cmajor:{"ID": "com.fernwickaudio.murk", "name": "Murk", "location": "Murk.cmajorpatch"})";
}

TEST (PluginDescription, ComesFromTheBuiltPatchsManifest)
{
    auto plugin = createPlugin();

    EXPECT_EQ (plugin->getName(), "Murk");
    EXPECT_EQ (plugin->getAlternateDisplayNames(), (juce::StringArray { "Murk", "Lo-fi Tape Saturation & Wobble" }));

    // Taken before describing, so the update time must be at or after it.
    auto before = juce::Time::getCurrentTime();
    auto d = describe (*plugin);

    EXPECT_EQ (d.name, "Murk");
    EXPECT_EQ (d.descriptiveName, "Lo-fi Tape Saturation & Wobble");
    EXPECT_EQ (d.pluginFormatName, "Cmajor");
    EXPECT_EQ (d.category, "fx");
    EXPECT_EQ (d.manufacturerName, "Fernwick Audio");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.fileOrIdentifier, murkIdentifier);
    EXPECT_EQ (d.uniqueId, fnv1a32 ("com.fernwickaudio.murk"));
    // The deprecated ID is the same hash, not a separate one.
    EXPECT_EQ (d.deprecatedUid, d.uniqueId);
    EXPECT_EQ (d.lastFileModTime, juce::Time (0));   // the bundle's manifest is no file in the current folder
    EXPECT_GE (d.lastInfoUpdateTime.toMilliseconds(), before.toMilliseconds());
    EXPECT_EQ (d.numInputChannels, 77);

    // A second description differs only in when it was made.
    auto again = describe (*plugin);
    // Copying the time over leaves every other field to be compared, both by isDuplicateOf and by
    // the XML text.
    again.lastInfoUpdateTime = d.lastInfoUpdateTime;
    EXPECT_TRUE (again.isDuplicateOf (d));
    EXPECT_EQ (again.createXml()->toString(), d.createXml()->toString());
}

TEST (PluginDescription, FallsBackWhenNothingIsBuilt)
{
    auto plugin = createPlugin();
    // Unloading drops the built patch, so each field taken from the manifest falls back to a fixed
    // value.
    plugin->getPatch().unload();

    // The two fallback names differ.
    EXPECT_EQ (plugin->getName(), "Cmajor Patch Loader");
    EXPECT_EQ (plugin->getAlternateDisplayNames(), juce::StringArray { "Cmajor Patch Loader" });

    auto d = describe (*plugin);
    EXPECT_EQ (d.name, "Cmajor Patch-loader");
    EXPECT_EQ (d.descriptiveName, "Cmajor Patch-loader");
    EXPECT_EQ (d.pluginFormatName, "Cmajor");
    EXPECT_EQ (d.category, "");
    EXPECT_EQ (d.manufacturerName, "Cmajor Software Ltd.");
    EXPECT_EQ (d.version, "");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.uniqueId, 0);
    EXPECT_EQ (d.deprecatedUid, 0);
    EXPECT_EQ (d.lastFileModTime, juce::Time (0));
    EXPECT_EQ (d.fileOrIdentifier, murkIdentifier);   // the last load's manifest
}

TEST (PluginDescription, AnEmptyDescriptionAndTextsThatNeedEscapes)
{
    FakeEngineSpec spec;
    spec.programDetails = programDetails ({ stereoStream ("in") }, { stereoStream ("out") });
    // The ID and the name both hold quotes and a backslash, and the description is empty.
    TestPlugin plugin (TestPlugin::makeManifest (R"(org.test."odd"\id)", R"(Say "hi" \ bye)", "", "[]"), spec);

    EXPECT_EQ (plugin.getName(), R"(Say "hi" \ bye)");
    EXPECT_EQ (plugin.getAlternateDisplayNames(), juce::StringArray { R"(Say "hi" \ bye)" });

    auto d = describe (plugin);
    // An empty description makes the descriptive name repeat the name.
    EXPECT_EQ (d.descriptiveName, d.name);
    // Inside the identifier's JSON each quote becomes \" and each backslash \\, while the hash
    // below is taken over the raw ID.
    EXPECT_EQ (d.fileOrIdentifier, R"(Cmajor:{"ID": "org.test.\"odd\"\\id", "name": "Say \"hi\" \\ bye", "location": "test.cmajorpatch"})");
    EXPECT_EQ (d.uniqueId, fnv1a32 (R"(org.test."odd"\id)"));
}
