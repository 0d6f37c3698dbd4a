#pragma once

// Messages collected while a patch is built: errors, warnings and notes.

#include <string>
#include <vector>

namespace cmaj
{

struct DiagnosticMessage
{
    enum class Category { error, warning, note };

    Category category = Category::error;
    std::string description;

    bool isError() const noexcept { return category == Category::error; }

    /// The description with its category in front, e.g. "error: frequency out of range".
    std::string getFullDescription() const;
};

/// An ordered list of diagnostic messages. Not thread-safe; a renderer fills its list while it is
/// built and only reads it afterwards.
struct DiagnosticMessageList
{
    std::vector<DiagnosticMessage> messages;

    void add (DiagnosticMessage);
    void addError (std::string description);

    bool empty() const noexcept  { return messages.empty(); }
    /// True when at least one message is an error. Allocates nothing, so it may be asked on the
    /// audio thread.
    bool hasErrors() const noexcept;

    /// Every message's full description, one per line (no line end after the last).
    std::string toString() const;
};

} // namespace cmaj
