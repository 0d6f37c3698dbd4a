/*
 * Bridges a web page and a patch. Text from the page is parsed and dispatched by its "type" to
 * parameter reads, parameter changes and gestures. Replies and pushes are turned into scripts
 * handed to runScript. The patch's files are served by path, falling back to the runtime's own web
 * files. The only state is the patch reference and the script runner. Every parameter and status
 * read goes through a fresh snapshot of the patch.
 */
#include "cmaj/PatchPageConnection.h"
#include "choc/JSON.h"
#include "web/WebFiles.h"

#include <algorithm>
#include <cmath>

namespace cmaj
{

namespace
{
    /// A member that is a number with a finite value.
    std::optional<double> readFiniteNumber (const choc::value::ValueView& v)
    {
        if (! v->isNumber())
            return std::nullopt;

        auto number = v->get<double>();
        return std::isfinite (number) ? std::optional (number) : std::nullopt;
    }

    bool startsWith (std::string_view text, std::string_view prefix)
    {
        // substr clamps to the text's length, so a text shorter than the prefix simply compares
        // unequal.
        return text.substr (0, prefix.size()) == prefix;
    }
}

PatchPageConnection::PatchPageConnection (Patch& p, RunScriptFn run) : patch (p), runScript (std::move (run)) {}

void PatchPageConnection::handleMessageFromPage (std::string_view jsonText)
{
    // The size is checked before parsing, so an oversized text is never parsed at all.
    if (jsonText.size() > maxMessageLength)
        return;

    choc::value::Value message;

    try
    {
        message = choc::json::parse (jsonText);
    }
    catch (const std::runtime_error&)
    {
        return;
    }

    // handleMessage relies on this check, because it reads "type" as a string without testing it.
    if (message.isObject() && message["type"]->isString())
        handleMessage (message);
}

void PatchPageConnection::handleMessage (const choc::value::ValueView& message)
{
    auto type = message["type"]->getString();

    // "req_status" is the only type that needs no "id".
    if (type == "req_status")
        return sendMessageToPage (createStatusMessage());

    auto idMember = message["id"];

    // Every other type needs a string "id" naming a parameter; anything else is dropped.
    if (! idMember->isString())
        return;

    // The parameter comes from the patch's snapshot and keeps itself alive: nothing here holds up
    // a rebuild on a host thread, since a change is reported to the host, which may do anything
    // from inside that call (save its state, say) while that thread waits on something it holds.
    auto parameter = patch.getSnapshot()->findParameter (idMember->getString());

    if (parameter == nullptr)
        return;

    if (type == "req_param_value")
    {
        sendMessageToPage (createParameterValueMessage (parameter->endpointID, parameter->getValue()));
    }
    else if (type == "send_value")
    {
        // A missing or non-finite "value" drops the whole message.
        auto value = readFiniteNumber (message["value"]);

        if (! value)
            return;

        auto rampFrames = readFiniteNumber (message["rampFrames"]);
        auto timeout = readFiniteNumber (message["timeout"]);

        // rampFrames below -1 become -1, and a missing one is -1, which makes sendToPerformer use
        // the parameter's own rampFrames. A timeout of 250 becomes 100, and a missing timeout is
        // 0, meaning a single attempt to queue the value. forceSend is false, so a value that
        // doesn't change after snapping sends nothing.
        parameter->setValue (static_cast<float> (*value), false,
                             rampFrames ? static_cast<int32_t> (std::clamp (*rampFrames, -1.0, 2147483647.0)) : -1,
                             timeout ? static_cast<uint32_t> (std::clamp (*timeout, 0.0, double (maxTimeoutMilliseconds))) : 0);
    }
    else if (type == "send_gesture_start")
    {
        parameter->sendGestureStart();
    }
    else if (type == "send_gesture_end")
    {
        parameter->sendGestureEnd();
    }
}

choc::value::Value PatchPageConnection::createStatusMessage() const
{
    auto snapshot = patch.getSnapshot();
    // If the manifest isn't an object, an empty object is sent instead, so the page always
    // receives an object under "manifest".
    auto manifest = snapshot->manifest->manifest.isObject() ? snapshot->manifest->manifest : choc::value::createObject();

    auto content = choc::value::createObject();
    content.setMember ("text", snapshot->statusText);
    content.setMember ("error", snapshot->statusIsError);
    content.setMember ("manifest", std::move (manifest));
    content.setMember ("host", patch.hostDescription);

    auto message = choc::value::createObject();
    message.setMember ("type", "status");
    message.setMember ("message", std::move (content));
    return message;
}

void PatchPageConnection::sendMessageToPage (const choc::value::ValueView& message)
{
    // The message is inlined as a JSON literal into the script text.
    runScript ("window.cmaj_deliverMessageFromServer (" + choc::json::toString (message) + ")");
}

void PatchPageConnection::sendMessagesToPage (std::span<const choc::value::Value> messages)
{
    // A single message goes through the plain delivery script, without the loop and the try/catch
    // wrapper.
    if (messages.size() == 1)
        return sendMessageToPage (messages.front());

    if (messages.empty())
        return;

    std::string list;

    // The first message gets the "[" prefix and later ones get ","; the closing "]" is added in
    // the script. Two messages give "[{...},{...}]".
    for (auto& message : messages)
        list += (list.empty() ? "[" : ",") + choc::json::toString (message);

    runScript ("for (const m of " + list + "]) try { window.cmaj_deliverMessageFromServer (m); } catch (e) { console.error (e); }");
}

void PatchPageConnection::pushStatusText (std::string_view text)
{
    // Quoting and escaping the text keeps quotes or newlines in it from breaking the script.
    runScript ("window.setStatusMessage (" + choc::json::getEscapedQuotedString (text) + ")");
}

std::optional<PatchPageConnection::File> PatchPageConnection::fetchFile (std::string_view path) const
{
    auto manifest = patch.getManifest();

    if (path == "/")
        return File { createRootPage (*manifest), "text/html" };

    // When the path is made only of separators, find_first_not_of returns npos; std::min turns
    // that into path.size(), giving an empty name, so "//" ends up returning nothing.
    auto name = path.substr (std::min (path.size(), path.find_first_not_of ("/\\")));

    if (name.empty())
        return std::nullopt;

    // A file held by the patch takes priority over a runtime file with the same name.
    if (auto content = manifest->readFileContent (std::string (name)))
        return File { std::move (*content), getMimeType (name) };

    if (startsWith (name, "cmaj_api/"))
        if (auto content = web::findRuntimeWebFile (name))
            return File { std::string (*content), getMimeType (name) };

    return std::nullopt;
}

std::string PatchPageConnection::createRootPage (const PatchManifest& manifest)
{
    auto* view = manifest.findDefaultView();
    // When no view qualifies, the bootstrap page is made from an empty string.
    return web::createBootstrapPage (view != nullptr ? choc::json::toString (view->view) : std::string());
}

std::string PatchPageConnection::getMimeType (std::string_view path)
{
    // Matching is case-sensitive and uses only the text after the last dot. So "index.HTML",
    // "archive.tar.gz" and a name with no dot all get application/octet-stream.
    auto dot = path.rfind ('.');
    auto extension = dot == std::string_view::npos ? std::string_view() : path.substr (dot + 1);

    if (extension == "html" || extension == "htm")   return "text/html";
    if (extension == "js" || extension == "mjs")     return "text/javascript";
    if (extension == "svg")                          return "image/svg+xml";
    if (extension == "css")                          return "text/css";
    if (extension == "json")                         return "application/json";

    return "application/octet-stream";
}

} // namespace cmaj
