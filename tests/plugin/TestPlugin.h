#pragma once

// A processor of the same base over a patch that a test describes: its own manifest text, read
// through the same kind of file functions as the compiled-in bundle, and a fake engine.

#include "FakeEngine.h"
#include "JuceTestEnvironment.h"
#include "plugin/JUCEPluginBase.h"

namespace murk::test
{

class TestPlugin : public cmaj::plugin::JUCEPluginBase<TestPlugin>
{
public:
    /// A manifest with this ID, name and description, and the given "view" member (JSON text).
    static std::string makeManifest (const std::string& id, const std::string& name,
                                     const std::string& description, const std::string& view);

    TestPlugin (std::string manifestText, FakeEngineSpec);

    bool loadManifest (cmaj::Patch::LoadParams&, const juce::ValueTree&) override;

    /// What the manifest file holds from now on (read again at the next state or rebuild).
    std::shared_ptr<std::string> manifestFile;

private:
    static BusesProperties busesFor (const FakeEngineSpec&);
};

} // namespace murk::test

/// Compiled once, in TestPlugin.cpp.
extern template class cmaj::plugin::JUCEPluginBase<murk::test::TestPlugin>;
