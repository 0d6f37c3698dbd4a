#include "patch/PatchBundle.h"

#include <algorithm>
#include <sstream>

namespace cmaj::plugin
{

const EmbeddedPatchFile* findEmbeddedPatchFile (std::string_view name)
{
    auto file = std::ranges::find (Murk::embeddedPatchFiles, name, &EmbeddedPatchFile::name);
    return file != Murk::embeddedPatchFiles.end() ? std::to_address (file) : nullptr;
}

std::shared_ptr<std::istream> bundleFileReader (const std::string& name)
{
    auto file = findEmbeddedPatchFile (name);

    if (file == nullptr)
        return {};

    return std::make_shared<std::istringstream> (std::string (file->content), std::ios::in | std::ios::binary);
}

std::string bundleFullPath (const std::string& name)
{
    return name;
}

std::filesystem::file_time_type bundleFileTime (const std::string&)
{
    return {};
}

bool bundleFileExists (const std::string& name)
{
    return findEmbeddedPatchFile (name) != nullptr;
}

} // namespace cmaj::plugin
