/*
 * Checks the embedded patch bundle against the source tree. The table Murk::embeddedPatchFiles
 * must list the twelve expected rows in their order, each byte-identical to its file on disk, and
 * bundleFileReader must hand out a fresh stream per call. Name lookups through bundleFileExists,
 * bundleFileReader and findEmbeddedPatchFile must match only exact names. bundleFullPath and
 * bundleFileTime must give back the name itself and a zero time for any name, present or not.
 * Expected bytes always come from readSourceFile, so any difference between the bundle and the
 * files on disk fails here.
 */
#include "SourceFiles.h"

#include "patch/PatchBundle.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

using namespace cmaj::plugin;
using murk::test::readSourceFile;

namespace
{

// Pairs a file's name inside the bundle with its path relative to the source tree's root, where
// readSourceFile finds the expected bytes.
struct BundleRow
{
    const char* name;
    const char* sourcePath;
};

// The bundle's rows in their fixed order, with the file each one is made from.
constexpr BundleRow expectedRows[] =
{
    { "cmaj_api/cmaj-audio-worklet-helper.js", "runtime/web/cmaj_api/cmaj-audio-worklet-helper.js" },
    { "Murk.cmajorpatch",                      "plugin/patch/Murk.cmajorpatch" },
    { "view.js",                               "plugin/patch/view.js" },
    { "cmaj_api/assets/cmajor-logo.svg",       "runtime/web/cmaj_api/assets/cmajor-logo.svg" },
    { "cmaj_api/cmaj-event-listener-list.js",  "runtime/web/cmaj_api/cmaj-event-listener-list.js" },
    { "cmaj_api/cmaj-generic-patch-view.js",   "runtime/web/cmaj_api/cmaj-generic-patch-view.js" },
    { "cmaj_api/cmaj-midi-helpers.js",         "runtime/web/cmaj_api/cmaj-midi-helpers.js" },
    { "cmaj_api/cmaj-parameter-controls.js",   "runtime/web/cmaj_api/cmaj-parameter-controls.js" },
    { "cmaj_api/cmaj-patch-connection.js",     "runtime/web/cmaj_api/cmaj-patch-connection.js" },
    { "cmaj_api/cmaj-patch-view.js",           "runtime/web/cmaj_api/cmaj-patch-view.js" },
    { "cmaj_api/cmaj-piano-keyboard.js",       "runtime/web/cmaj_api/cmaj-piano-keyboard.js" },
    { "cmaj_api/cmaj-server-session.js",       "runtime/web/cmaj_api/cmaj-server-session.js" },
};

// Reads from the stream's current position to its end, so a stream that is already partly read
// yields only its rest, as the reader test relies on.
std::string readAll (std::istream& stream)
{
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

} // namespace

TEST (PatchBundle, HoldsEveryFileByteForByteInItsOrder)
{
    // ASSERT rather than EXPECT: the loop below indexes the bundle by the expected table's size
    // and would run past the bundle's end if it held fewer rows.
    ASSERT_EQ (Murk::embeddedPatchFiles.size(), std::size (expectedRows));

    for (size_t i = 0; i < std::size (expectedRows); ++i)
    {
        const auto& row = Murk::embeddedPatchFiles[i];
        // Tags any failure in this iteration with the row's name.
        SCOPED_TRACE (expectedRows[i].name);

        EXPECT_EQ (row.name, expectedRows[i].name);
        EXPECT_EQ (row.content, readSourceFile (expectedRows[i].sourcePath));
        // Every row must carry some bytes, because an empty source file would still match
        // readSourceFile and pass the line above.
        EXPECT_FALSE (row.content.empty());

        // Both texts are stored zero-terminated, though nothing reads past their length.
        EXPECT_EQ (row.name.data()[row.name.size()], '\0');
        EXPECT_EQ (row.content.data()[row.content.size()], '\0');
    }

    EXPECT_EQ (Murk::manifestFileName, "Murk.cmajorpatch");
}

TEST (PatchBundle, ReaderGivesIndependentStreamsFromTheFirstByte)
{
    auto view = bundleFileReader ("view.js");
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (readAll (*view), readSourceFile ("plugin/patch/view.js"));

    // Two readers on the same name must be separate objects, each starting at byte 0.
    auto first = bundleFileReader (std::string (Murk::manifestFileName));
    auto second = bundleFileReader (std::string (Murk::manifestFileName));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());

    char opening[8] = {};
    first->read (opening, sizeof (opening));
    EXPECT_EQ (std::string (opening, sizeof (opening)), "{\n  \"Cma");

    const auto manifest = readSourceFile ("plugin/patch/Murk.cmajorpatch");
    EXPECT_EQ (readAll (*second), manifest);
    // The first stream carries on from byte 8 after the earlier read, while the second still gives
    // the whole file, so the readers share no position.
    EXPECT_EQ (readAll (*first), manifest.substr (sizeof (opening)));
}

TEST (PatchBundle, NamesMatchOnlyExactly)
{
    for (const auto& row : expectedRows)
    {
        EXPECT_TRUE (bundleFileExists (row.name)) << row.name;
        // Dereferences the result directly; the line above has already reported a miss for this
        // name.
        EXPECT_EQ (findEmbeddedPatchFile (Murk::embeddedPatchFiles, row.name)->name, row.name);
    }

    // Near misses that a loose match would accept: a leading or trailing slash, other case, a
    // trailing space, no extension, a prefix, a runtime name without its folder, a backslash
    // separator, and "view.js" followed by a zero byte, which catches any comparison that stops at
    // the first zero.
    const std::string misses[] =
    {
        "/view.js", "View.js", "view.js ", "view", "", "Murk.cmajor", "cmaj_api/cmaj-version.js",
        "cmaj-patch-connection.js", "cmaj_api\\cmaj-patch-connection.js", "view.js/",
        std::string ("view.js\0", 8),
    };

    for (const auto& name : misses)
    {
        SCOPED_TRACE ("\"" + name + "\"");
        EXPECT_FALSE (bundleFileExists (name));
        EXPECT_EQ (bundleFileReader (name), nullptr);
        EXPECT_EQ (findEmbeddedPatchFile (Murk::embeddedPatchFiles, name), nullptr);
    }
}

TEST (PatchBundle, FullPathIsTheNameAndTimeIsTheEpoch)
{
    // Covers bundled names, an absent path, the empty name and an absolute path: each comes back
    // unchanged, and every time equals a default-constructed file_time_type.
    for (const std::string name : { "Murk.cmajorpatch", "view.js", "not/in/the/bundle.txt", "", "/abs" })
    {
        EXPECT_EQ (bundleFullPath (name), name);
        EXPECT_EQ (bundleFileTime (name), std::filesystem::file_time_type {});
    }
}
