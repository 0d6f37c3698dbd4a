/*
 * Checks the runtime web files and the bootstrap page. runtimeWebFiles must hold ten entries under
 * "cmaj_api/", each equal to its file on disk, found by findRuntimeWebFile, and sharing its bytes
 * by pointer with the patch bundle's row of the same name. createBootstrapPage must equal the
 * on-disk template with its one placeholder replaced by the given view JSON.
 */
#include "SourceFiles.h"

#include "patch/PatchBundle.h"
#include "web/WebFiles.h"

#include <gtest/gtest.h>

using namespace cmaj::web;

TEST (RuntimeWebFiles, AreTheFilesOnDiskAndTheBundlesCopies)
{
    // Ten is the number of cmaj_api rows in the bundle test's table; the bundle's other two rows
    // are patch files.
    ASSERT_EQ (runtimeWebFiles.size(), 10u);

    for (const auto& file : runtimeWebFiles)
    {
        SCOPED_TRACE (std::string (file.name));
        EXPECT_TRUE (file.name.starts_with ("cmaj_api/"));
        EXPECT_EQ (file.content, murk::test::readSourceFile ("runtime/web/" + std::string (file.name)));
        EXPECT_EQ (findRuntimeWebFile (file.name), file.content);

        // The patch bundle carries the same runtime files under the same names, in the same
        // bytes: the program holds each file once.
        auto bundled = findEmbeddedPatchFile (Murk::embeddedPatchFiles, file.name);
        ASSERT_NE (bundled, nullptr);
        EXPECT_EQ (bundled->content, file.content);
        EXPECT_EQ (bundled->content.data(), file.content.data());
    }

    // Lookups are exact: a name without its folder, one with a leading slash, or a name not
    // shipped gives nothing.
    EXPECT_FALSE (findRuntimeWebFile ("cmaj-patch-connection.js"));
    EXPECT_FALSE (findRuntimeWebFile ("/cmaj_api/cmaj-patch-connection.js"));
    EXPECT_FALSE (findRuntimeWebFile ("cmaj_api/cmaj-version.js"));
}

TEST (BootstrapPage, FillsInTheDefaultView)
{
    const auto placeholder = std::string ("{{DEFAULT_VIEW_JSON}}");
    const auto templateText = murk::test::readSourceFile ("runtime/web/cmaj-bootstrap-page.html");
    ASSERT_EQ (bootstrapPageTemplate, templateText);

    const auto placeholderAt = templateText.find (placeholder);
    ASSERT_NE (placeholderAt, std::string::npos);
    // Searching again from one past the first hit must find nothing, so the placeholder occurs
    // exactly once and filledWith can replace it at a single offset.
    ASSERT_EQ (templateText.find (placeholder, placeholderAt + 1), std::string::npos);

    auto filledWith = [&] (const std::string& viewJSON)
    {
        auto expected = templateText;
        return expected.replace (placeholderAt, placeholder.size(), viewJSON);
    };

    const std::string view = R"({"src": "view.js", "width": 715, "height": 400, "resizable": false})";
    EXPECT_EQ (createBootstrapPage (view), filledWith (view));
    // An empty view and the literal "null" both fill the placeholder with null.
    EXPECT_EQ (createBootstrapPage (""), filledWith ("null"));
    EXPECT_EQ (createBootstrapPage ("null"), filledWith ("null"));

    // A "<" in the JSON can't end the script it stands in.
    EXPECT_EQ (createBootstrapPage (R"({"src": "</script><!--x.js"})"),
               filledWith (R"({"src": "\u003c/script>\u003c!--x.js"})"));
}
