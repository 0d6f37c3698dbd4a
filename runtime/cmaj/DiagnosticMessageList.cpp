/*
 * Formats diagnostic messages with their category and joins a list of them into text, one message
 * per line.
 */
#include "cmaj/DiagnosticMessageList.h"

#include <algorithm>

namespace cmaj
{

std::string DiagnosticMessage::getFullDescription() const
{
    switch (category)
    {
        case Category::error:    return "error: " + description;
        case Category::warning:  return "warning: " + description;
        case Category::note:     return "note: " + description;
    }

    // Reached only for a category value outside the three named ones, which is shown with no
    // prefix.
    return description;
}

void DiagnosticMessageList::add (DiagnosticMessage message)
{
    messages.push_back (std::move (message));
}

void DiagnosticMessageList::addError (std::string description)
{
    add ({ DiagnosticMessage::Category::error, std::move (description) });
}

bool DiagnosticMessageList::hasErrors() const noexcept
{
    return std::any_of (messages.begin(), messages.end(), [] (auto& m) { return m.isError(); });
}

std::string DiagnosticMessageList::toString() const
{
    std::string result;

    for (auto& m : messages)
    {
        // The newline goes before every message but the first, so the text never ends with one.
        if (! result.empty())
            result += '\n';

        result += m.getFullDescription();
    }

    return result;
}

} // namespace cmaj
