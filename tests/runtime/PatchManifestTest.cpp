/*
 * Tests how PatchManifest loads through VirtualFiles: required members checked with their exact
 * error messages, members and views read with the default view chosen, and files served through
 * supplied functions with their paths tidied. loadManifest writes the JSON as p.cmajorpatch beside
 * any extra files and initialises from it; manifestError turns the thrown std::runtime_error into
 * its message, or "no error".
 */
#include "TestPatch.h"

#include <gtest/gtest.h>

using murk::test::VirtualFiles;

namespace
{
    cmaj::PatchManifest loadManifest (const std::string& json, std::map<std::string, std::string> extraFiles = {})
    {
        VirtualFiles files { std::move (extraFiles) };
        // Overrides any extra file of the same name.
        files.files["p.cmajorpatch"] = json;
        cmaj::PatchManifest manifest;
        files.initialise (manifest, "p.cmajorpatch");
        return manifest;
    }

    std::string manifestError (const std::string& json)
    {
        try
        {
            loadManifest (json);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }

        return "no error";
    }
}

TEST (PatchManifest, ChecksRequiredMembersWithTheirMessages)
{
    const std::string invalidObject = "The patch file did not contain a valid JSON object";
    const std::string noVersion = "The manifest must contain a property \"CmajorVersion\"";
    const std::string badVersion = "Incompatible value for CmajorVersion";
    const std::string badID = "The manifest must contain a valid and globally unique \"ID\" property";
    const std::string badName = "The manifest must contain a valid \"name\" property";
    const std::string badPatchVersion = "The manifest must contain a valid \"version\" property";

    auto manifest = [] (std::string members) { return "{" + members + "}"; };
    // The arguments go in as raw JSON, so callers supply the quotes of string values.
    auto valid = [] (std::string id, std::string name, std::string version)
    {
        return R"({"CmajorVersion": 1, "ID": )" + id + R"(, "name": )" + name + R"(, "version": )" + version + "}";
    };

    // The version must be the number 1; an ID of 3 characters fails and 4 passes, as does a
    // number; a name needs 1 to 128 characters and a version 1 to 24, so 129 and 25 fail while 128
    // and 24 pass.
    const std::pair<std::string, std::string> cases[] =
    {
        { "",                                        invalidObject },
        { "not json",                                invalidObject },
        { "[1, 2]",                                  invalidObject },
        { "\"text\"",                                invalidObject },
        { manifest (R"("ID": "com.a.b")"),           noVersion },
        { manifest (R"("CmajorVersion": 2)"),        badVersion },
        { manifest (R"("CmajorVersion": "1")"),      badVersion },
        { valid (R"("abc")", R"("n")", R"("1")"),    badID },
        { valid ("1234", R"("n")", R"("1")"),        badID },
        { valid (R"("abcd")", R"("")", R"("1")"),    badName },
        { valid (R"("abcd")", "\"" + std::string (129, 'x') + "\"", R"("1")"), badName },
        { valid (R"("abcd")", R"("n")", R"("")"),    badPatchVersion },
        { valid (R"("abcd")", R"("n")", "\"" + std::string (25, '1') + "\""), badPatchVersion },
        { valid (R"("abcd")", "\"" + std::string (128, 'x') + "\"", "\"" + std::string (24, '1') + "\""), "no error" },
        { valid (R"("abcd")", R"("n")", R"("1")"),   "no error" },
    };

    for (auto& [json, expected] : cases)
        EXPECT_EQ (manifestError (json), expected) << json;

    cmaj::PatchManifest missingFile;
    // A missing file throws, with the same message as a malformed one, as the next check shows.
    EXPECT_THROW (VirtualFiles {}.initialise (missingFile, "absent.cmajorpatch"), std::runtime_error);

    try { VirtualFiles {}.initialise (missingFile, "absent.cmajorpatch"); }
    catch (const std::runtime_error& e) { EXPECT_EQ (std::string (e.what()), invalidObject); }
}

TEST (PatchManifest, ReadsMembersAndViews)
{
    // view.js is given so the manifest's view file exists.
    auto m = loadManifest (murk::test::testManifestJSON, { { "view.js", "x" } });

    EXPECT_EQ (m.manifestFile, "p.cmajorpatch");
    EXPECT_EQ (m.ID, "com.example.murk");
    EXPECT_EQ (m.name, "Murk");
    EXPECT_EQ (m.version, "1.0.0");
    EXPECT_EQ (m.description, "Lo-fi Tape Saturation & Wobble");
    EXPECT_EQ (m.category, "fx");
    EXPECT_EQ (m.manufacturer, "Test Maker");
    EXPECT_FALSE (m.isInstrument);
    EXPECT_EQ (m.sourceFiles, std::vector<std::string> { "Murk.cmajor" });
    EXPECT_FALSE (m.needsToBuildSource);

    ASSERT_EQ (m.views.size(), 1u);
    EXPECT_EQ (m.views[0].getSource(), "view.js");
    EXPECT_EQ (m.views[0].getWidth(), 715u);
    EXPECT_EQ (m.views[0].getHeight(), 400u);
    EXPECT_FALSE (m.views[0].isResizable());
    ASSERT_NE (m.findDefaultView(), nullptr);
    EXPECT_EQ (m.findDefaultView()->view["src"]->getString(), "view.js");

    auto other = loadManifest (R"({"CmajorVersion": 1, "ID": "abcd", "name": "n", "version": "1", "isInstrument": true,
                                   "source": ["a.cmajor", "b.cmajor"],
                                   "view": [{"src": "missing.js", "width": -5}, {"width": 300, "background": "ff202020"}, {"src": "x.js"}]})");
    EXPECT_TRUE (other.isInstrument);
    EXPECT_EQ (other.sourceFiles.size(), 2u);
    ASSERT_EQ (other.views.size(), 3u);
    // A negative width reads as 0.
    EXPECT_EQ (other.views[0].getWidth(), 0u);
    EXPECT_TRUE (other.views[1].isResizable());
    // The first view whose file exists, or that names none, is the default; members are all kept.
    ASSERT_EQ (other.findDefaultView(), &other.views[1]);
    EXPECT_EQ (other.findDefaultView()->view["background"]->getString(), "ff202020");

    auto noViews = loadManifest (R"({"CmajorVersion": 1, "ID": "abcd", "name": "n", "version": "1"})");
    EXPECT_TRUE (noViews.views.empty());
    // With no views there is no default.
    EXPECT_EQ (noViews.findDefaultView(), nullptr);
}

TEST (PatchManifest, ServesFilesThroughItsFunctions)
{
    std::vector<std::string> requested;
    cmaj::PatchManifest m;
    // The reader returns an empty pointer for any name other than these two; the remaining
    // functions give the full path, a modification time and whether a file exists.
    m.initialiseWithVirtualFile ("p.cmajorpatch",
        [&] (const std::string& name) -> std::shared_ptr<std::istream>
        {
            requested.push_back (name);
            if (name == "p.cmajorpatch") return std::make_shared<std::istringstream> (R"({"CmajorVersion": 1, "ID": "abcd", "name": "n", "version": "1"})");
            if (name == "dir/file.js") return std::make_shared<std::istringstream> ("content");
            return {};
        },
        [] (const std::string& name) { return "/bundle/" + name; },
        [] (const std::string&) { return std::filesystem::file_time_type(); },
        [] (const std::string& name) { return name == "dir/file.js"; });

    // The full path comes from the second function: "/bundle/" followed by the manifest's name.
    EXPECT_EQ (m.getFullManifestPath(), "/bundle/p.cmajorpatch");
    EXPECT_EQ (m.readFileContent ("/dir/file.js"), "content");
    // Leading slashes and backslashes are stripped before the lookup, so both paths reach
    // "dir/file.js".
    EXPECT_EQ (m.readFileContent ("\\/\\dir/file.js"), "content");
    // A trailing space is kept, the reader finds nothing, and the result is nullopt.
    EXPECT_EQ (m.readFileContent ("dir/file.js "), std::nullopt);
    EXPECT_TRUE (m.fileExists ("//dir/file.js"));
    // The lookup is case-sensitive.
    EXPECT_FALSE (m.fileExists ("Dir/file.js"));
    // The last request shows the trailing space passed through unchanged.
    EXPECT_EQ (requested.back(), "dir/file.js ");

    // A reload reads the manifest again through the same reader and keeps the build flag.
    m.needsToBuildSource = false;
    requested.clear();
    m.reload();
    // Only the manifest is read again, through the same reader.
    EXPECT_EQ (requested, std::vector<std::string> { "p.cmajorpatch" });
    EXPECT_FALSE (m.needsToBuildSource);
}
