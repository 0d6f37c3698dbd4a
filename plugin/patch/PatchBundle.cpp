#include "patch/PatchBundle.h"
#include "patch/PatchOwnFiles.h"
#include "web/RuntimeWebFileTable.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace
{
    /// The bundle's rows: the runtime's first web file, the patch's own files, then the rest of
    /// the runtime's web files, each row pointing at the one copy of its file's bytes.
    constexpr auto bundleRows = []
    {
        const auto& runtimeFiles = cmaj::web::embedded::runtimeWebFileTable;
        const auto& patchFiles = murk::embedded::patchOwnFiles;

        std::array<EmbeddedPatchFile, std::size (runtimeFiles) + std::size (patchFiles)> rows {};
        auto next = rows.begin();
        *next++ = runtimeFiles[0];
        next = std::ranges::copy (patchFiles, next).out;
        std::ranges::copy (std::begin (runtimeFiles) + 1, std::end (runtimeFiles), next);
        return rows;
    }();
}

const std::span<const EmbeddedPatchFile> Murk::embeddedPatchFiles { bundleRows };

namespace cmaj::plugin
{

std::shared_ptr<std::istream> bundleFileReader (const std::string& name)
{
    auto file = findEmbeddedPatchFile (Murk::embeddedPatchFiles, name);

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
    return findEmbeddedPatchFile (Murk::embeddedPatchFiles, name) != nullptr;
}

} // namespace cmaj::plugin
