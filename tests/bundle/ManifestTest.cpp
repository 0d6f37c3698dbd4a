/*
 * Checks the manifest file's text directly: its exact layout, its members in order with their
 * values, and that the bundle holds the view's script but not the patch source. Parsing keeps
 * member order, so the layout and order tests compare against what was written.
 */
#include "SourceFiles.h"

#include "patch/PatchBundle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace
{

// ordered_json keeps members in file order, whereas a plain json object would sort them.
nlohmann::ordered_json readManifest()
{
    return nlohmann::ordered_json::parse (murk::test::readSourceFile ("plugin/patch/Murk.cmajorpatch"));
}

std::vector<std::string> memberNames (const nlohmann::ordered_json& object)
{
    std::vector<std::string> names;

    for (auto& [name, value] : object.items())
        names.push_back (name);

    return names;
}

} // namespace

TEST (Manifest, IsLaidOutWithTwoSpaceIndentAndNoFinalLineFeed)
{
    // Two-space indentation, one member per line, ": " after each name, "\n" line ends and no
    // line end after the closing brace: exactly what an ordered two-space dump writes.
    const auto text = murk::test::readSourceFile ("plugin/patch/Murk.cmajorpatch");
    // Parsing and re-dumping must reproduce the file exactly, so tabs, other spacing or a final
    // line feed make this fail.
    EXPECT_EQ (readManifest().dump (2), text);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
}

TEST (Manifest, HasTheMembersInOrder)
{
    const auto manifest = readManifest();

    EXPECT_EQ (memberNames (manifest), (std::vector<std::string> { "CmajorVersion", "ID", "version", "name", "description",
                                                                   "category", "manufacturer", "source", "view" }));
    // This is checked separately from the value, since 1.0 would also compare equal to 1.
    EXPECT_TRUE (manifest["CmajorVersion"].is_number_integer());
    EXPECT_EQ (manifest["CmajorVersion"], 1);
    EXPECT_EQ (manifest["version"], "1.0.0");
    EXPECT_EQ (manifest["name"], "Murk");
    EXPECT_EQ (manifest["description"], "Lo-fi Tape Saturation & Wobble");
    EXPECT_EQ (manifest["category"], "fx");
    EXPECT_EQ (manifest["manufacturer"], "Fernwick Audio");
    EXPECT_EQ (manifest["source"], "Murk.cmajor");

    const auto& view = manifest["view"];
    EXPECT_EQ (memberNames (view), (std::vector<std::string> { "src", "width", "height", "resizable" }));
    EXPECT_EQ (view["src"], "view.js");
    EXPECT_EQ (view["width"], 715);
    EXPECT_EQ (view["height"], 400);
    EXPECT_EQ (view["resizable"], false);

    // A reverse-domain ID: top-level domain, maker and product, in lower case.
    const auto id = manifest["ID"].get<std::string>();
    // For example, a name with digits, a hyphen or a fourth part fails the match.
    EXPECT_TRUE (std::regex_match (id, std::regex ("[a-z]+\\.[a-z]+\\.[a-z]+"))) << id;
}

TEST (Manifest, NamesFilesOfTheBundleOnlyForItsView)
{
    const auto manifest = readManifest();
    // The view's script is bundled for the page, while the patch source is not.
    EXPECT_TRUE (cmaj::plugin::bundleFileExists (manifest["view"]["src"].get<std::string>()));
    EXPECT_FALSE (cmaj::plugin::bundleFileExists (manifest["source"].get<std::string>()));
}
