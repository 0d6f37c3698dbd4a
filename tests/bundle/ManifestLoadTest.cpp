/*
 * Loads the patch manifest through the bundle's file functions alone, then checks its fields, its
 * single default view, and that paths sent the way the page sends them find the bundle's files.
 */
#include "patch/PatchBundle.h"

#include "cmaj/PatchManifest.h"

#include <gtest/gtest.h>

using namespace cmaj::plugin;

TEST (Manifest, PassesTheRuntimesChecksThroughTheBundle)
{
    cmaj::PatchManifest manifest;
    // This is cleared before loading and is expected to still be false afterwards.
    manifest.needsToBuildSource = false;
    // The reader, path, time and existence functions are the manifest's only file access, so every
    // file it names must come from the bundle.
    manifest.initialiseWithVirtualFile (std::string (Murk::manifestFileName),
                                        bundleFileReader, bundleFullPath, bundleFileTime, bundleFileExists);

    EXPECT_EQ (manifest.name, "Murk");
    EXPECT_EQ (manifest.ID, "com.fernwickaudio.murk");
    EXPECT_EQ (manifest.version, "1.0.0");
    EXPECT_EQ (manifest.description, "Lo-fi Tape Saturation & Wobble");
    EXPECT_EQ (manifest.manufacturer, "Fernwick Audio");
    EXPECT_FALSE (manifest.isInstrument);
    EXPECT_FALSE (manifest.needsToBuildSource);
    EXPECT_EQ (manifest.getFullManifestPath(), "Murk.cmajorpatch");

    ASSERT_EQ (manifest.views.size(), 1u);
    auto view = manifest.findDefaultView();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getSource(), "view.js");
    EXPECT_EQ (view->getWidth(), 715u);
    EXPECT_EQ (view->getHeight(), 400u);
    EXPECT_FALSE (view->isResizable());

    // The page's requests reach the bundle with their leading separator stripped.
    EXPECT_TRUE (manifest.fileExists ("/view.js"));
    EXPECT_TRUE (manifest.readFileContent ("/cmaj_api/cmaj-patch-connection.js").has_value());
}
