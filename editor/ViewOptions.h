#pragma once

// What the editor takes from the patch's manifest: the options that its patch view is sized from,
// and its background colour.

#include "cmaj/PatchManifest.h"

#include <cstdint>
#include <string>

namespace cmaj::plugin
{

/// The view options for the editor size that the processor stores (0 for none): that size, or a
/// copy of the manifest's default view while neither is stored; then a width that reads as 0
/// (missing, zero, negative or not a number) becomes 500 and such a height 400.
choc::value::Value createViewOptions (int32_t storedWidth, int32_t storedHeight, const PatchManifest&);

/// The default view's "background" when it is a non-empty string, else empty.
std::string getViewBackground (const PatchManifest&);

} // namespace cmaj::plugin
