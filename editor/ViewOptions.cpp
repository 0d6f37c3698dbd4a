/*
 * Builds the editor's view options from the stored size or the manifest's default view, and reads
 * the default view's background colour.
 */
#include "editor/ViewOptions.h"

namespace cmaj::plugin
{

namespace
{
    bool readsAsZero (const choc::value::ValueView& v)
    {
        // A missing or non-numeric member reads as 0, and the negation also catches negative
        // values.
        return ! (v->getWithDefault<int64_t> (0) > 0);
    }
}

choc::value::Value createViewOptions (int32_t storedWidth, int32_t storedHeight, const PatchManifest& manifest)
{
    auto options = choc::value::createObject();
    options.setMember ("width", storedWidth);
    options.setMember ("height", storedHeight);

    // The default view replaces the options only when both sizes are 0; a stored 0 x 300 keeps the
    // height 300 and gets a width of 500.
    if (auto view = manifest.findDefaultView(); view != nullptr && storedWidth == 0 && storedHeight == 0)
        options = view->view;

    if (readsAsZero (options["width"]))
        options.setMember ("width", int32_t (500));

    if (readsAsZero (options["height"]))
        options.setMember ("height", int32_t (400));

    return options;
}

std::string getViewBackground (const PatchManifest& manifest)
{
    if (auto view = manifest.findDefaultView())
        if (auto background = view->view["background"]; background->isString())
            return std::string (background->getString());

    return {};
}

} // namespace cmaj::plugin
