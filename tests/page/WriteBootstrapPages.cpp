// Writes the pages that a patch web view shows at its root, made by the runtime's own code, for the
// page tests to serve:
//   murk.html     for Murk's compiled-in manifest, as the plug-in serves it;
//   no-view.html  for a manifest without a view.
// Usage: murk_write_bootstrap_pages <folder>

#include "patch/PatchBundle.h"
#include "cmaj/PatchPageConnection.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
    // Opens the file in binary mode so the page text is written without newline translation, and
    // truncates any earlier copy; the result is false if the file could not be opened or if
    // writing or flushing failed.
    bool writeFile (const std::filesystem::path& file, const std::string& content)
    {
        std::ofstream stream (file, std::ios::binary | std::ios::trunc);
        stream << content;
        return static_cast<bool> (stream.flush());
    }

    // Builds a manifest from JSON text held in memory by serving it as the single virtual file
    // "test.cmajorpatch": every other name reads as null and is reported missing, each name is its
    // own full path, and file times are default-constructed.
    cmaj::PatchManifest readManifest (const std::string& text)
    {
        cmaj::PatchManifest manifest;
        manifest.initialiseWithVirtualFile ("test.cmajorpatch",
            [text] (const std::string& name) -> std::shared_ptr<std::istream>
            {
                // The lambda captures the text by value, so it owns its own copy after
                // readManifest returns.
                return name == "test.cmajorpatch" ? std::make_shared<std::istringstream> (text) : nullptr;
            },
            [] (const std::string& name) { return name; },
            [] (const std::string&) { return std::filesystem::file_time_type(); },
            [] (const std::string& name) { return name == "test.cmajorpatch"; });
        return manifest;
    }
}

int main (int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 for any failure to read or write, 0 only when both pages
    // were written.
    if (argc != 2)
    {
        std::cerr << "usage: murk_write_bootstrap_pages <folder>\n";
        return 2;
    }

    try
    {
        cmaj::PatchManifest murk;
        // The manifest is read through the plug-in's bundle reader functions rather than from the
        // disk.
        murk.initialiseWithVirtualFile (std::string (Murk::manifestFileName), cmaj::plugin::bundleFileReader,
                                        cmaj::plugin::bundleFullPath, cmaj::plugin::bundleFileTime,
                                        cmaj::plugin::bundleFileExists);

        // This manifest has no view entry at all.
        auto withoutView = readManifest (R"({"CmajorVersion": 1, "ID": "org.test.noview", "version": "1.0", "name": "No view"})");

        const std::filesystem::path folder (argv[1]);
        // Creates any missing parent folders as well; a failure throws and ends in the catch below
        // with exit code 1.
        std::filesystem::create_directories (folder);

        // The && stops at the first failed write, so no-view.html is not attempted when murk.html
        // could not be written.
        if (writeFile (folder / "murk.html", cmaj::PatchPageConnection::createRootPage (murk))
             && writeFile (folder / "no-view.html", cmaj::PatchPageConnection::createRootPage (withoutView)))
            return 0;

        std::cerr << "murk_write_bootstrap_pages: cannot write into " << folder << "\n";
    }
    catch (const std::exception& e)
    {
        // Manifest parsing, page creation and directory creation report failure by throwing, which
        // lands here.
        std::cerr << "murk_write_bootstrap_pages: " << e.what() << "\n";
    }

    return 1;
}
