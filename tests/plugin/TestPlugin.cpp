/*
 * Builds a test processor on JUCEPluginBase whose patch comes from a manifest string kept in
 * memory and whose engine is a fake made from a FakeEngineSpec. The buses come from the spec's
 * program details, read as JSON inputs and outputs. The constructor installs the engine factory,
 * sets a rate and block size, applies an empty state and finishes construction, in that order.
 * Each load reads the manifest through virtual file functions that copy the shared string anew, so
 * changing manifestFile alters what the next load sees.
 */
#include "TestPlugin.h"
#include "plugin/processor/Definitions.h"
#include "choc/JSON.h"

#include <sstream>

// Explicit instantiation that the header's extern template declaration points to, so the base is
// compiled here only.
template class cmaj::plugin::JUCEPluginBase<murk::test::TestPlugin>;

namespace murk::test
{

TestPlugin::BusesProperties TestPlugin::busesFor (const FakeEngineSpec& spec)
{
    // Inputs are read with true and outputs with false, and busesForEndpoints turns the two
    // endpoint lists into the bus layout.
    auto details = choc::json::parse (spec.programDetails);
    return busesForEndpoints (cmaj::readEndpointList (details["inputs"], true),
                              cmaj::readEndpointList (details["outputs"], false));
}

std::string TestPlugin::makeManifest (const std::string& id, const std::string& name,
                                      const std::string& description, const std::string& view)
{
    // Only id, name and description are escaped; view is spliced in unchanged, so it must already
    // be valid JSON text.
    return R"({"CmajorVersion": 1, "ID": )" + choc::json::getEscapedQuotedString (id)
         + R"(, "version": "2.0", "name": )" + choc::json::getEscapedQuotedString (name)
         + R"(, "description": )" + choc::json::getEscapedQuotedString (description)
         + R"(, "category": "test", "manufacturer": "Tests", "view": )" + view + "}";
}

TestPlugin::TestPlugin (std::string manifestText, FakeEngineSpec spec)
    : JUCEPluginBase (std::make_shared<cmaj::Patch>(), busesFor (spec)),
      manifestFile (std::make_shared<std::string> (std::move (manifestText)))
{
    // The spec is moved into one shared const object, and each engine the patch creates gets a
    // copy of that pointer, not of the spec.
    patch->createEngine = [s = std::make_shared<const FakeEngineSpec> (std::move (spec))] { return createFakeEngine (s); };
    // Rate and block size are set before the empty Cmajor state is applied, and
    // constructionFinished comes after both.
    applyRateAndBlockSize (44100.0, 128);
    applyNewState (juce::ValueTree (ids.Cmajor));
    constructionFinished();
}

bool TestPlugin::loadManifest (cmaj::Patch::LoadParams& loadParams, const juce::ValueTree& state)
{
    // The manifest is served from memory, so no source build step is requested.
    loadParams.manifest.needsToBuildSource = false;

    loadParams.manifest.initialiseWithVirtualFile ("test.cmajorpatch",
        [file = manifestFile] (const std::string& name) -> std::shared_ptr<std::istream>
        {
            // Any name other than the manifest gets an empty stream pointer.
            if (name != "test.cmajorpatch")
                return {};

            // A new stream over the current string each time, so a replaced manifestFile value is
            // picked up at the next load.
            return std::make_shared<std::istringstream> (*file);
        },
        [] (const std::string& name) { return name; },
        [] (const std::string&) { return std::filesystem::file_time_type(); },
        [] (const std::string& name) { return name == "test.cmajorpatch" || name == "view.js"; });

    readStateParameters (loadParams, state);
    return true;
}

} // namespace murk::test
