#pragma once

// The patch's status, and the events of its "console" output endpoint.
//
// The status arrives on whichever thread loads, rebuilds or unloads the patch (a host thread for
// rebuilds from prepareToPlay), so the stored text and flag are kept under `statusLock`.

#include "plugin/JUCEPluginBase.h"
#include "editor/Editor.h"
#include "cmaj/CNumericLocale.h"
#include "choc/JSON.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

namespace cmaj::plugin
{

namespace detail
{
    /// The text that the console shows for one value.
    inline std::string getConsoleText (const choc::value::ValueView& view)
    {
        const auto& value = view.value();

        if (value.isInt())
            return std::to_string (value.get<int64_t>());

        if (value.isFloat())
        {
            auto number = value.get<double>();
            cmaj::ScopedCNumericLocale cLocale;
            auto length = std::snprintf (nullptr, 0, "%f", number);
            std::string text (static_cast<size_t> (length), '\0');
            std::snprintf (text.data(), text.size() + 1, "%f", number);
            return text;
        }

        if (value.isBool())
            return value.getBool() ? "true" : "false";

        if (value.isString())
            return std::string (value.getString());

        return choc::json::toString (view, false);
    }
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::setStatus (const std::string& text, bool isError)
{
    {
        std::scoped_lock lock (statusLock);

        if (text == statusMessage && isError == statusIsError)
            return;

        statusMessage = text;
        statusIsError = isError;
    }

    // The page is reached on the message thread only; pushes from a host thread follow in order.
    if (juce::MessageManager::existsAndIsCurrentThread())
        pushStatusToEditor (text);
    else
        postToMessageThread ([text] (JUCEPluginBase& processor) { processor.pushStatusToEditor (text); });
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::pushStatusToEditor (const std::string& text)
{
    if (auto editor = dynamic_cast<Editor*> (getActiveEditor()))
        editor->patchWebView->pushStatusText (text);
}

template <typename DerivedType>
typename JUCEPluginBase<DerivedType>::Status JUCEPluginBase<DerivedType>::getStatus() const
{
    std::scoped_lock lock (statusLock);
    return { statusMessage, statusIsError };
}

template <typename DerivedType>
void JUCEPluginBase<DerivedType>::handleOutputEvent (std::string_view endpointID, const choc::value::ValueView& value)
{
    if (endpointID != "console")
        return;

    std::cout << detail::getConsoleText (value) << std::flush;
}

} // namespace cmaj::plugin
