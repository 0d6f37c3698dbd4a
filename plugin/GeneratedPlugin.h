#pragma once

// The processor for one compiled-in patch: `PatchClass` names the manifest file and holds the
// bundle of patch files; the engine is the compiled-in tape engine.

#include "plugin/JUCEPluginBase.h"
#include "patch/PatchBundle.h"
#include "engine/MurkEngine.h"
#include "engine/ProgramDetails.h"
#include "choc/JSON.h"

namespace cmaj::plugin
{

template <typename PatchClass>
class GeneratedPlugin : public JUCEPluginBase<GeneratedPlugin<PatchClass>>
{
    using Base = JUCEPluginBase<GeneratedPlugin<PatchClass>>;

public:
    explicit GeneratedPlugin (std::shared_ptr<cmaj::Patch> patchToUse)
        : Base (std::move (patchToUse), busesFromProgramDetails())
    {
        this->patch->createEngine = performer::createEngine;
        this->applyRateAndBlockSize (44100.0, 128);
        this->applyNewState (juce::ValueTree (this->ids.Cmajor));
        this->constructionFinished();
    }

    /// Buses from the engine's own description of its endpoints; needs no patch.
    static typename Base::BusesProperties busesFromProgramDetails()
    {
        auto details = choc::json::parse (performer::programDetailsJSON);
        auto outputs = cmaj::readEndpointList (details["outputs"], false);
        auto inputs = cmaj::readEndpointList (details["inputs"], true);
        return Base::busesForEndpoints (inputs, outputs);
    }

    bool loadManifest (cmaj::Patch::LoadParams& loadParams, const juce::ValueTree& state) override
    {
        loadParams.manifest.needsToBuildSource = false;
        loadParams.manifest.initialiseWithVirtualFile (std::string (PatchClass::manifestFileName),
                                                       bundleFileReader, bundleFullPath,
                                                       bundleFileTime, bundleFileExists);
        this->readStateParameters (loadParams, state);
        return true;
    }
};

} // namespace cmaj::plugin
