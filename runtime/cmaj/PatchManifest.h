#pragma once

// A patch manifest: the JSON description of a patch, read through four functions that give
// access to the patch's files (which may live on disk, in memory or anywhere else).

#include "choc/Value.h"

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cmaj
{

struct PatchManifest
{
    /// Opens a file of the patch by its path relative to the manifest; an empty pointer when there is none.
    using CreateFileReaderFn   = std::function<std::shared_ptr<std::istream> (const std::string&)>;
    /// The full path of a file of the patch.
    using GetFullPathForFileFn = std::function<std::string (const std::string&)>;
    /// The last modification time of a file of the patch.
    using GetFileModificationTimeFn = std::function<std::filesystem::file_time_type (const std::string&)>;
    /// Whether a file of the patch exists.
    using FileExistsFn         = std::function<bool (const std::string&)>;

    /// Stores the four functions and the manifest's file name, then reads and checks the manifest
    /// at once (see reload()). Throws std::runtime_error when the manifest can't be read or fails
    /// its checks; the functions and file name stay stored either way.
    void initialiseWithVirtualFile (std::string manifestFileName,
                                    CreateFileReaderFn, GetFullPathForFileFn,
                                    GetFileModificationTimeFn, FileExistsFn);

    /// Reads the manifest file again through the stored file reader and replaces every member read
    /// from it. Throws std::runtime_error with one of these messages:
    ///   "The patch file did not contain a valid JSON object" (also when the reader finds nothing)
    ///   "The manifest must contain a property "CmajorVersion""
    ///   "Incompatible value for CmajorVersion"                              (anything but 1)
    ///   "The manifest must contain a valid and globally unique "ID" property"   (fewer than 4 characters)
    ///   "The manifest must contain a valid "name" property"                 (1 to 128 characters)
    ///   "The manifest must contain a valid "version" property"              (1 to 24 characters)
    /// The build-from-source flag is not touched.
    void reload();

    /// The manifest file's name, as given to initialiseWithVirtualFile.
    std::string manifestFile;

    /// The whole manifest object as read.
    choc::value::Value manifest;

    std::string ID, name, description, category, manufacturer, version;
    /// "mainProcessor", empty when absent.
    std::string mainProcessor;
    /// "worker": the script of a patch worker, empty when the patch declares none.
    std::string patchWorker;
    /// "isInstrument", false when absent.
    bool isInstrument = false;
    /// "source": one text or an array of texts.
    std::vector<std::string> sourceFiles;

    /// Whether the runtime builds the program from the source files. True until the owner clears it
    /// to use a ready-made engine (the patch's engine factory) instead.
    bool needsToBuildSource = true;

    struct View
    {
        /// The view's whole JSON object, every member kept.
        choc::value::Value view;

        std::string getSource() const;          ///< "src", empty when absent
        uint32_t getWidth() const;              ///< "width", 0 when absent, negative or not a number
        uint32_t getHeight() const;             ///< "height", likewise
        bool isResizable() const;               ///< "resizable", true when absent or not a bool
    };

    /// "view": one view object or an array of them, in order.
    std::vector<View> views;

    /// The first view whose "src" is empty or names a file that exists; null when none qualifies.
    const View* findDefaultView() const;

    /// The full path of a file of the patch (the stored full-path function, or the name unchanged
    /// when there is none).
    std::string getFullPathForFile (const std::string& path) const;
    /// The full path of the manifest file itself.
    std::string getFullManifestPath() const   { return getFullPathForFile (manifestFile); }

    /// Opens a file of the patch; leading "/" and "\" are stripped from the path first.
    std::shared_ptr<std::istream> createFileReader (const std::string& path) const;
    /// Reads a whole file of the patch; nothing when it can't be opened.
    std::optional<std::string> readFileContent (const std::string& path) const;
    /// Whether a file of the patch exists; leading "/" and "\" are stripped from the path first.
    bool fileExists (const std::string& path) const;
    /// A file's modification time (the zero time when there is no time function).
    std::filesystem::file_time_type getFileModificationTime (const std::string& path) const;

    CreateFileReaderFn        createFileReaderFn;
    GetFullPathForFileFn      getFullPathForFileFn;
    GetFileModificationTimeFn getFileModificationTimeFn;
    FileExistsFn              fileExistsFn;
};

} // namespace cmaj
