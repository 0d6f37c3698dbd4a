#pragma once

// The native side of one page's connection to its patch (the protocol is written at the top of
// web/cmaj_api/cmaj-patch-connection.js): answers the messages that the page sends through its
// binding, turns the patch's page messages into the scripts that deliver them, and serves the
// page's files. A web view runs the scripts and feeds the page's messages in.
//
// Message thread only. Everything it reads of the patch comes from the patch's snapshot, so a page
// message that arrives while a host thread rebuilds the patch works on one whole renderer's
// parameters (a change to a released one goes nowhere; the page reloads after the rebuild anyway).

#include "cmaj/Patch.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cmaj
{

class PatchPageConnection
{
public:
    /// Runs a script in the page, without waiting for it.
    using RunScriptFn = std::function<void (const std::string& script)>;

    PatchPageConnection (Patch&, RunScriptFn);

    /// The longest message text that is read; longer ones are ignored.
    static constexpr size_t maxMessageLength = 1 << 20;
    /// The longest wait for room in the patch's queue that a "send_value" may ask for.
    static constexpr uint32_t maxTimeoutMilliseconds = 100;

    /// A message from the page: the text of its JSON object. Answers "req_status" with "status" and
    /// "req_param_value" with "param_value"; "send_value" sets a parameter (snapped and clamped; an
    /// unchanged value does nothing more, a changed one tells the host and, through the patch's
    /// client events, every view); "send_gesture_start" and "send_gesture_end" start and end the
    /// host's edit gesture. Anything else (not JSON, not an object, no "type", an unknown type or
    /// parameter ID, a value that is not a finite number, a text over maxMessageLength) is ignored.
    void handleMessageFromPage (std::string_view jsonText);

    /// Delivers a page message: window.cmaj_deliverMessageFromServer (<the message as JSON>).
    void sendMessageToPage (const choc::value::ValueView&);
    /// Delivers several page messages with one script, which hands each to
    /// window.cmaj_deliverMessageFromServer in turn; a message whose delivery throws doesn't keep
    /// the later ones from theirs. A single message goes as sendMessageToPage sends it.
    void sendMessagesToPage (std::span<const choc::value::Value>);

    /// The status push: window.setStatusMessage (<the text as a JSON string>).
    void pushStatusText (std::string_view);

    /// A file of the page and its MIME type.
    struct File
    {
        std::string content;
        std::string mimeType;
    };

    /// The file at a path of the page: "/" is the bootstrap page, made for the manifest's default
    /// view; any other path, less its leading "/" and "\", is read through the manifest's file
    /// reader, and a "cmaj_api/" path that the patch doesn't hold comes from the runtime's own web
    /// files. Nothing for anything else.
    std::optional<File> fetchFile (std::string_view path) const;

    /// The bootstrap page that "/" serves for a patch with this manifest.
    static std::string createRootPage (const PatchManifest&);

    /// The MIME type for a file name, by its extension.
    static std::string getMimeType (std::string_view path);

private:
    void handleMessage (const choc::value::ValueView&);
    choc::value::Value createStatusMessage() const;

    Patch& patch;
    RunScriptFn runScript;
};

} // namespace cmaj
