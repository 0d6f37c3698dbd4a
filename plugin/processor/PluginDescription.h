/*
 * Derives host-facing names, the plug-in description and a persistent identifier from the patch.
 * detail::hashPatchID turns the patch's UID text into the host's 32-bit unique ID, so the same UID
 * always gives the same number. fillInPluginDescription fills the patch-specific fields only when
 * the snapshot has a renderer; otherwise it writes fixed loader values with ID 0. The identifier,
 * format name and update time are set either way. createPatchIdentifier packs the manifest's ID,
 * name and location into a prefixed single-line JSON string that goes into fileOrIdentifier.
 */
#pragma once

// Names and the plug-in description, taken from the currently built patch. They read the patch's
// snapshot, so any host thread may ask while another one rebuilds the patch.

#include "plugin/JUCEPluginBase.h"
#include "choc/JSON.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace cmaj::plugin
{

namespace detail
{
    /// The 64-bit FNV-1a hash of the bytes, cut to its low 32 bits.
    inline int32_t hashPatchID (std::string_view text) noexcept
    {
        uint64_t hash = 14695981039346656037ull;

        for (auto c : text)
        {
            // Casting through uint8_t keeps bytes above 0x7f from sign-extending into the high
            // bits before the XOR.
            hash ^= static_cast<uint8_t> (c);
            hash *= 1099511628211ull;
        }

        // Going through uint32_t keeps only the low 32 bits, which are then read as signed, so low
        // bits of 0xFFFFFFFF give -1.
        return static_cast<int32_t> (static_cast<uint32_t> (hash));
    }
}

template <typename DerivedType>
const juce::String JUCEPluginBase<DerivedType>::getName() const
{
    return detail::toJuceString (patch->getName());
}

template <typename DerivedType>
juce::StringArray JUCEPluginBase<DerivedType>::getAlternateDisplayNames() const
{
    auto snapshot = patch->getSnapshot();
    // The snapshot's name always comes first; the description is added only when non-empty, so the
    // array holds one or two entries.
    juce::StringArray names (detail::toJuceString (snapshot->getName()));

    if (auto description = snapshot->getDescription(); ! description.empty())
        names.add (detail::toJuceString (description));

    return names;
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::fillInPluginDescription (juce::PluginDescription& description) const
{
    // One snapshot serves every field below, so they all describe the same build even if a rebuild
    // runs meanwhile.
    auto snapshot = patch->getSnapshot();
    const auto& manifest = *snapshot->manifest;

    if (snapshot->hasRenderer)
    {
        auto name = detail::toJuceString (snapshot->getName());
        auto patchDescription = detail::toJuceString (snapshot->getDescription());

        description.name             = name;
        // An empty patch description falls back to the name, so descriptiveName is never left
        // blank for a built patch.
        description.descriptiveName  = patchDescription.isNotEmpty() ? patchDescription : name;
        description.category         = detail::toJuceString (manifest.category);
        description.manufacturerName = detail::toJuceString (manifest.manufacturer);
        description.version          = detail::toJuceString (manifest.version);
        // A relative path stands for a file in the current folder.
        description.lastFileModTime  = juce::File::getCurrentWorkingDirectory()
                                           .getChildFile (detail::toJuceString (manifest.getFullManifestPath()))
                                           .getLastModificationTime();
        description.isInstrument     = manifest.isInstrument;
        // Derived from the UID alone, so a patch keeps its ID across sessions as long as its UID
        // text is unchanged.
        description.uniqueId         = detail::hashPatchID (snapshot->getUID());
    }
    else
    {
        description.name             = "Cmajor Patch-loader";
        description.descriptiveName  = "Cmajor Patch-loader";
        description.category         = {};
        description.manufacturerName = "Cmajor Software Ltd.";
        description.version          = {};
        // Time (0) is the epoch, since there is no manifest file to date.
        description.lastFileModTime  = juce::Time (0);
        description.isInstrument     = true;
        description.uniqueId         = 0;
    }

    // Set in both branches, so a patch that failed to build still reports which manifest it came
    // from.
    description.fileOrIdentifier   = detail::toJuceString (createPatchIdentifier (manifest));
    description.pluginFormatName   = "Cmajor";
    description.lastInfoUpdateTime = juce::Time::getCurrentTime();
    // Mirrors uniqueId, so it is also 0 when no renderer is built.
    description.deprecatedUid      = description.uniqueId;
}

template <typename DerivedType>
std::string JUCEPluginBase<DerivedType>::createPatchIdentifier (const cmaj::PatchManifest& manifest)
{
    auto identifier = choc::value::createObject();
    identifier.setMember ("ID", manifest.ID);
    identifier.setMember ("name", manifest.name);
    identifier.setMember ("location", manifest.getFullManifestPath());

    // toString writes the single-line form, giving text such as a prefix followed by {"ID": ...,
    // "name": ..., "location": ...} with ", " and ": " spacing.
    return "Cmajor:" + choc::json::toString (identifier);
}

} // namespace cmaj::plugin
