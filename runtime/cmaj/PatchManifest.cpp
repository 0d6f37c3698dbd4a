/*
 * Loads a patch's JSON manifest through file-access functions that the owner supplies, so the
 * files can live anywhere, then checks it and copies its fields into members.
 * initialiseWithVirtualFile stores those functions before calling reload, because reload reads the
 * manifest through them. reload throws on the first failed check, before any member is assigned,
 * so a failing reload leaves every member as it was. The file helpers each fall back to a neutral
 * result when their function is missing. Only createFileReader and fileExists strip leading
 * separators from the path.
 */
#include "cmaj/PatchManifest.h"
#include "choc/JSON.h"

#include <iterator>
#include <stdexcept>

namespace cmaj
{

namespace
{
    [[noreturn]] void fail (const char* message)
    {
        throw std::runtime_error (message);
    }

    std::string stripLeadingSeparators (const std::string& path)
    {
        // For example, "//ui\index.html" gives "ui\index.html", and a path made only of separators
        // such as "///" gives an empty string.
        auto start = path.find_first_not_of ("/\\");
        return start == std::string::npos ? std::string() : path.substr (start);
    }

    std::string readText (const choc::value::Value& manifest, const char* name)
    {
        // A member that is missing or not a string gives an empty string.
        return manifest[name]->getWithDefault<std::string> ({});
    }

    // A maxLength of npos leaves the length unbounded above, which is how the ID check is written.
    bool isTextOfLength (const choc::value::Value& v, size_t minLength, size_t maxLength)
    {
        return v.isString() && v.getString().size() >= minLength && v.getString().size() <= maxLength;
    }
}

void PatchManifest::initialiseWithVirtualFile (std::string manifestFileName,
                                               CreateFileReaderFn createFileReader,
                                               GetFullPathForFileFn getFullPathForFile,
                                               GetFileModificationTimeFn getFileModificationTime,
                                               FileExistsFn fileExists)
{
    manifestFile = std::move (manifestFileName);
    createFileReaderFn = std::move (createFileReader);
    getFullPathForFileFn = std::move (getFullPathForFile);
    getFileModificationTimeFn = std::move (getFileModificationTime);
    fileExistsFn = std::move (fileExists);
    reload();
}

void PatchManifest::reload()
{
    choc::value::Value json;

    // If there is no reader, or the file can't be opened, json stays void and fails the object
    // check below with the same message as unparsable text.
    if (auto content = readFileContent (manifestFile))
    {
        try
        {
            // Parse errors are swallowed, so that every kind of unreadable manifest reports the
            // single "not a valid JSON object" message.
            json = choc::json::parse (*content);
        }
        catch (const std::exception&) {}
    }

    if (! json.isObject())
        fail ("The patch file did not contain a valid JSON object");

    auto& cmajorVersion = json["CmajorVersion"].value();

    if (cmajorVersion.isVoid())
        fail ("The manifest must contain a property \"CmajorVersion\"");

    // Both 1 and 1.0 pass, while a string "1" or a value of 2 fails.
    if (! cmajorVersion.isNumber() || cmajorVersion.get<double>() != 1.0)
        fail ("Incompatible value for CmajorVersion");

    // For example, "abc" fails because it is shorter than four characters, while any string of
    // four or more passes.
    if (! isTextOfLength (json["ID"], 4, std::string::npos))
        fail ("The manifest must contain a valid and globally unique \"ID\" property");

    if (! isTextOfLength (json["name"], 1, 128))
        fail ("The manifest must contain a valid \"name\" property");

    if (! isTextOfLength (json["version"], 1, 24))
        fail ("The manifest must contain a valid \"version\" property");

    ID            = readText (json, "ID");
    name          = readText (json, "name");
    description   = readText (json, "description");
    category      = readText (json, "category");
    manufacturer  = readText (json, "manufacturer");
    version       = readText (json, "version");
    mainProcessor = readText (json, "mainProcessor");
    patchWorker   = readText (json, "worker");
    auto& instrumentFlag = json["isInstrument"].value();
    // Only a real JSON true sets the flag; a string "true" or the number 1 leaves it false.
    isInstrument  = instrumentFlag.isBool() && instrumentFlag.getBool();

    // The list is cleared only after every check has passed, so the old list survives a failed
    // reload.
    sourceFiles.clear();

    if (auto& source = json["source"].value(); source.isString())
    {
        sourceFiles.emplace_back (source.getString());
    }
    else if (source.isArray())
    {
        // Entries that are not strings are skipped, so ["a.cmajor", 3, "b.cmajor"] yields two
        // source files.
        for (uint32_t i = 0; i < source.size(); ++i)
            if (source[i]->isString())
                sourceFiles.emplace_back (source[i]->getString());
    }

    views.clear();

    if (auto& view = json["view"].value(); view.isObject())
    {
        // Each View keeps its own copy of the JSON object, so its getters read that copy rather
        // than the manifest.
        views.push_back ({ view });
    }
    else if (view.isArray())
    {
        for (uint32_t i = 0; i < view.size(); ++i)
            if (view[i]->isObject())
                views.push_back ({ view[i].value() });
    }

    // The parsed object is moved in last, after every field has been read from it.
    manifest = std::move (json);
}

std::string PatchManifest::View::getSource() const
{
    return view["src"]->getWithDefault<std::string> ({});
}

static uint32_t readSize (const choc::value::Value& v)
{
    return v.isNumber() ? v.get<uint32_t>() : 0; // negative values clamp to 0
}

uint32_t PatchManifest::View::getWidth() const    { return readSize (view["width"]); }
uint32_t PatchManifest::View::getHeight() const   { return readSize (view["height"]); }

bool PatchManifest::View::isResizable() const
{
    auto& resizable = view["resizable"].value();
    // Only a real bool can turn resizing off.
    return resizable.isBool() ? resizable.getBool() : true;
}

const PatchManifest::View* PatchManifest::findDefaultView() const
{
    // For example, if the first view's "src" names a file that doesn't exist and the second view
    // has no "src", the second view is returned. A view without a source is accepted without any
    // file check.
    for (auto& v : views)
    {
        auto source = v.getSource();

        if (source.empty() || fileExists (source))
            return &v;
    }

    return nullptr;
}

std::string PatchManifest::getFullPathForFile (const std::string& path) const
{
    // With no function stored, the path is returned unchanged.
    return getFullPathForFileFn ? getFullPathForFileFn (path) : path;
}

std::shared_ptr<std::istream> PatchManifest::createFileReader (const std::string& path) const
{
    // Without a reader function there is nothing to open, so callers must handle a null stream.
    return createFileReaderFn ? createFileReaderFn (stripLeadingSeparators (path)) : nullptr;
}

std::optional<std::string> PatchManifest::readFileContent (const std::string& path) const
{
    auto stream = createFileReader (path);

    // A stream that failed to open counts the same as no stream at all.
    if (stream == nullptr || stream->fail())
        return {};

    // The whole stream is read into one string, with no limit on its size.
    return std::string (std::istreambuf_iterator<char> (*stream), std::istreambuf_iterator<char>());
}

bool PatchManifest::fileExists (const std::string& path) const
{
    // Reports false when no function is stored.
    return fileExistsFn && fileExistsFn (stripLeadingSeparators (path));
}

std::filesystem::file_time_type PatchManifest::getFileModificationTime (const std::string& path) const
{
    // Unlike createFileReader and fileExists, this passes the path to the stored function without
    // stripping separators.
    return getFileModificationTimeFn ? getFileModificationTimeFn (path) : std::filesystem::file_time_type();
}

} // namespace cmaj
