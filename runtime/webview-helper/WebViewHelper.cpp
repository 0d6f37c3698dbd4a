// murk-webview-helper: the browser of a web view, in a process of its own, so that the program
// showing the page (a plug-in inside any host, even one built on GTK 2) never loads GTK 3 or
// WebKit. It shows one WebKitGTK view in a GtkPlug, which the program embeds through XEmbed, and
// talks to the program over the socket it was started with (see Protocol.h).
//
//   murk-webview-helper <socket descriptor> <parent process id> [<background colour>]
//
// The background colour (CSS, e.g. "#000") is the page's: the window and the view show it before
// the page has painted. The page loads nothing from outside its own origin. The helper prints
// nothing: its messages are dropped, and a fatal one, or a crash, is reported over the socket.
// It ends when the socket closes or its parent dies, and changes nothing in its parent's process.

#include "webview-helper/Protocol.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace webview_helper;

namespace
{

//==============================================================================
/// WebKit, loaded once the window has been sent: loading it takes longer than everything else the
/// helper does before that, and the program waits for the window. Only calls that WebKitGTK 4.0
/// and 4.1 share, so either library serves.
#define MURK_WEBKIT_FUNCTIONS(X) \
    X (jsc_value_to_string) \
    X (webkit_javascript_result_get_js_value) \
    X (webkit_navigation_action_get_request) \
    X (webkit_navigation_policy_decision_get_navigation_action) \
    X (webkit_network_proxy_settings_free) \
    X (webkit_network_proxy_settings_new) \
    X (webkit_policy_decision_ignore) \
    X (webkit_policy_decision_use) \
    X (webkit_response_policy_decision_get_request) \
    X (webkit_security_manager_register_uri_scheme_as_cors_enabled) \
    X (webkit_security_manager_register_uri_scheme_as_secure) \
    X (webkit_settings_new) \
    X (webkit_settings_set_enable_back_forward_navigation_gestures) \
    X (webkit_settings_set_enable_developer_extras) \
    X (webkit_settings_set_enable_media) \
    X (webkit_settings_set_enable_mediasource) \
    X (webkit_settings_set_enable_webaudio) \
    X (webkit_settings_set_hardware_acceleration_policy) \
    X (webkit_uri_request_get_uri) \
    X (webkit_uri_scheme_request_finish) \
    X (webkit_uri_scheme_request_finish_error) \
    X (webkit_uri_scheme_request_get_path) \
    X (webkit_uri_scheme_request_get_uri) \
    X (webkit_user_content_manager_add_script) \
    X (webkit_user_content_manager_new) \
    X (webkit_user_content_manager_register_script_message_handler) \
    X (webkit_user_script_new) \
    X (webkit_user_script_unref) \
    X (webkit_web_context_get_security_manager) \
    X (webkit_web_context_get_website_data_manager) \
    X (webkit_web_context_new_ephemeral) \
    X (webkit_web_context_register_uri_scheme) \
    X (webkit_web_context_set_cache_model) \
    X (webkit_web_view_evaluate_javascript) \
    X (webkit_web_view_get_type) \
    X (webkit_web_view_load_uri) \
    X (webkit_web_view_reload) \
    X (webkit_web_view_set_background_color) \
    X (webkit_web_view_set_zoom_level) \
    X (webkit_website_data_manager_set_network_proxy_settings) \

struct WebKitLibrary
{
   #define MURK_DECLARE_FUNCTION(name) decltype (&::name) name = nullptr;
    MURK_WEBKIT_FUNCTIONS (MURK_DECLARE_FUNCTION)
   #undef MURK_DECLARE_FUNCTION

    bool load()
    {
        void* library = nullptr;

        for (auto* name : { "libwebkit2gtk-4.0.so.37", "libwebkit2gtk-4.1.so.0" })
            if ((library = dlopen (name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
                break;

        if (library == nullptr)
            return false;

        bool found = true;
       #define MURK_FIND_FUNCTION(name) found = (name = reinterpret_cast<decltype (name)> (dlsym (library, #name))) != nullptr && found;
        MURK_WEBKIT_FUNCTIONS (MURK_FIND_FUNCTION)
       #undef MURK_FIND_FUNCTION
        return found;
    }
};

WebKitLibrary webKit;

struct Helper
{
    int socket = -1;
    GdkRGBA background { 0, 0, 0, 0 }; // alpha 0: none given
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    FrameBuffer incoming;
    std::map<uint32_t, WebKitURISchemeRequest*> pendingRequests;
    uint32_t nextRequestID = 1;
    std::set<std::string> boundFunctions; // node addresses stay valid: the message handlers keep them
};

Helper helper;

/// The one report a crash sends (see reportCrash), made before there is one.
char crashReport[64];
size_t crashReportSize = 0;

[[noreturn]] void quit()
{
    // WebKit's own processes end when their connection to this one closes.
    _exit (0);
}

void send (std::string frame)
{
    for (size_t sent = 0; sent < frame.size();)
    {
        auto n = ::send (helper.socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            quit();

        sent += size_t (n);
    }
}

/// GLib's messages (GTK's, WebKit's) are the program's business only when they are fatal: those go
/// to the program as the browser's end, everything else is dropped, so nothing reaches the host's
/// terminal.
GLogWriterOutput writeLogMessage (GLogLevelFlags level, const GLogField* fields, gsize numFields, gpointer)
{
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0)
    {
        std::string text = "The browser process failed";

        for (gsize i = 0; i < numFields; ++i)
            if (std::strcmp (fields[i].key, "MESSAGE") == 0 && fields[i].value != nullptr)
                text += std::string (": ") + static_cast<const char*> (fields[i].value);

        auto frame = FrameWriter (MessageType::browserDied).text (text).take();
        (void) ::send (helper.socket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    return G_LOG_WRITER_HANDLED;
}

/// A crash is reported to the program, then takes its course.
void reportCrash (int signalNumber)
{
    (void) ::send (helper.socket, crashReport, crashReportSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

void handleCrashes()
{
    auto frame = FrameWriter (MessageType::browserDied).text ("The browser process crashed").take();
    std::memcpy (crashReport, frame.data(), frame.size());
    crashReportSize = frame.size();

    for (auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        ::signal (signalNumber, reportCrash);
}

bool isOnPageOrigin (const char* uri)
{
    std::string_view u (uri != nullptr ? uri : ""), origin (pageOrigin);
    return u.size() > origin.size() && u.substr (0, origin.size()) == origin && u[origin.size()] == '/';
}

//==============================================================================
void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer functionName)
{
    auto* text = webKit.jsc_value_to_string (webKit.webkit_javascript_result_get_js_value (result));
    send (FrameWriter (MessageType::pageMessage).text (static_cast<const char*> (functionName)).text (text != nullptr ? text : "").take());
    g_free (text);
}

void bindFunction (const std::string& name)
{
    if (! isValidFunctionName (name) || helper.boundFunctions.count (name) != 0)
        return;

    auto* storedName = helper.boundFunctions.insert (name).first->c_str();
    auto signal = "script-message-received::" + name;
    g_signal_connect (helper.content, signal.c_str(), G_CALLBACK (onScriptMessage), const_cast<char*> (storedName));
    webKit.webkit_user_content_manager_register_script_message_handler (helper.content, storedName);

    auto source = "window." + name + " = function (argument) { window.webkit.messageHandlers." + name
                    + ".postMessage (typeof argument === \"string\" ? argument : JSON.stringify (argument)); };";

    auto* script = webKit.webkit_user_script_new (source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webKit.webkit_user_content_manager_add_script (helper.content, script);
    webKit.webkit_user_script_unref (script);

    // The page that is already there gets it too.
    webKit.webkit_web_view_evaluate_javascript (helper.view, source.c_str(), gssize (source.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

//==============================================================================
void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    char* path = nullptr;

    if (isOnPageOrigin (webKit.webkit_uri_scheme_request_get_uri (request)))
        path = g_uri_unescape_string (webKit.webkit_uri_scheme_request_get_path (request), nullptr);

    if (path == nullptr)
    {
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webKit.webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
        return;
    }

    auto requestID = helper.nextRequestID++;
    helper.pendingRequests[requestID] = static_cast<WebKitURISchemeRequest*> (g_object_ref (request));
    send (FrameWriter (MessageType::fetch).u32 (requestID).text (path).take());
    g_free (path);
}

void answerRequest (uint32_t requestID, bool found, const std::string& mimeType, const std::string& content)
{
    auto pending = helper.pendingRequests.find (requestID);

    if (pending == helper.pendingRequests.end())
        return;

    auto* request = pending->second;
    helper.pendingRequests.erase (pending);

    if (found)
    {
        auto* bytes = g_bytes_new (content.data(), content.size());
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        webKit.webkit_uri_scheme_request_finish (request, stream, gint64 (content.size()),
                                          mimeType.empty() ? "application/octet-stream" : mimeType.c_str());
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }
    else
    {
        auto* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webKit.webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }

    g_object_unref (request);
}

//==============================================================================
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* action = webKit.webkit_navigation_policy_decision_get_navigation_action (reinterpret_cast<WebKitNavigationPolicyDecision*> (decision));

        if (isOnPageOrigin (webKit.webkit_uri_request_get_uri (webKit.webkit_navigation_action_get_request (action))))
            webKit.webkit_policy_decision_use (decision);
        else
            webKit.webkit_policy_decision_ignore (decision);

        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        auto* request = webKit.webkit_response_policy_decision_get_request (reinterpret_cast<WebKitResponsePolicyDecision*> (decision));

        if (isOnPageOrigin (webKit.webkit_uri_request_get_uri (request)))
            webKit.webkit_policy_decision_use (decision);
        else
            webKit.webkit_policy_decision_ignore (decision);

        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webKit.webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    return FALSE;
}

gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

void onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    static bool committed = false;

    if (event == WEBKIT_LOAD_COMMITTED && ! committed)
    {
        committed = true;
        send (FrameWriter (MessageType::pageCommitted).take());
    }
}

void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    auto text = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "The browser's web process ran out of memory"
                                                                    : "The browser's web process crashed";
    send (FrameWriter (MessageType::browserDied).text (text).take());
}

//==============================================================================
void handleMessage (const std::string& body)
{
    FrameReader reader (body);
    auto type = reader.type();

    switch (type)
    {
        case MessageType::navigate:
        {
            auto uri = pageOrigin + reader.text();

            if (reader.ok)
                webKit.webkit_web_view_load_uri (helper.view, uri.c_str());

            break;
        }

        case MessageType::reload:
            webKit.webkit_web_view_reload (helper.view);
            break;

        case MessageType::evaluate:
        {
            auto script = reader.text();

            if (reader.ok)
                webKit.webkit_web_view_evaluate_javascript (helper.view, script.data(), gssize (script.size()),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        }

        case MessageType::bind:
        {
            auto name = reader.text();

            if (reader.ok)
                bindFunction (name);

            break;
        }

        case MessageType::resource:
        {
            auto requestID = reader.u32();
            bool found = reader.u8() != 0;
            auto mimeType = reader.text();
            auto content = reader.text();

            if (reader.ok)
                answerRequest (requestID, found, mimeType, content);

            break;
        }

        case MessageType::zoom:
        {
            auto zoom = doubleFromBits (reader.u64());

            if (reader.ok && zoom >= 0.25 && zoom <= 8.0)
                webKit.webkit_web_view_set_zoom_level (helper.view, zoom);

            break;
        }

        case MessageType::window:
        case MessageType::pageMessage:
        case MessageType::fetch:
        case MessageType::browserDied:
        case MessageType::pageCommitted:
        default:
            break;
    }
}

gboolean onSocketReadable (gint, GIOCondition, gpointer)
{
    char buffer[65536];

    for (;;)
    {
        auto n = ::recv (helper.socket, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (n > 0)
        {
            helper.incoming.append (buffer, size_t (n));
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        quit(); // end of file or a broken connection
    }

    while (auto body = helper.incoming.next())
        handleMessage (*body);

    if (helper.incoming.broken)
        quit();

    return G_SOURCE_CONTINUE;
}

//==============================================================================
/// A proxy that takes every connection and closes it at once: the browser's network traffic all
/// goes to it, so nothing the page asks for outside its own origin (served in this process) ever
/// reaches another machine or a program on this one. Its address, as a proxy URI.
std::string startDeadProxy()
{
    auto listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof (address);

    if (listener < 0
         || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
         || ::listen (listener, 16) != 0
         || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &size) != 0)
        return {};

    g_unix_fd_add (listener, G_IO_IN, [] (gint fd, GIOCondition, gpointer) -> gboolean
    {
        for (int connection; (connection = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close (connection);

        return G_SOURCE_CONTINUE;
    }, nullptr);

    return "http://127.0.0.1:" + std::to_string (ntohs (address.sin_port));
}

WebKitWebView* createWebView()
{
    auto* context = webKit.webkit_web_context_new_ephemeral();
    webKit.webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // Every scheme that reaches the network (http, https, ws, wss, and with them images, fetch,
    // beacons and WebSockets) goes to the dead proxy. Without one, there is no browser.
    auto proxy = startDeadProxy();

    if (proxy.empty())
        return nullptr;

    const gchar* const noExceptions[] = { nullptr };
    auto* proxySettings = webKit.webkit_network_proxy_settings_new (proxy.c_str(), noExceptions);
    webKit.webkit_website_data_manager_set_network_proxy_settings (webKit.webkit_web_context_get_website_data_manager (context),
                                                                  WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxySettings);
    webKit.webkit_network_proxy_settings_free (proxySettings);
    webKit.webkit_web_context_register_uri_scheme (context, pageScheme, onSchemeRequest, nullptr, nullptr);

    // Secure and CORS-enabled, never "local": a local scheme breaks the page's module imports.
    auto* security = webKit.webkit_web_context_get_security_manager (context);
    webKit.webkit_security_manager_register_uri_scheme_as_secure (security, pageScheme);
    webKit.webkit_security_manager_register_uri_scheme_as_cors_enabled (security, pageScheme);

    auto* settings = webKit.webkit_settings_new();
    webKit.webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webKit.webkit_settings_set_enable_developer_extras (settings, FALSE);
    webKit.webkit_settings_set_enable_back_forward_navigation_gestures (settings, FALSE);

    // The page has no media: less memory in WebKit's web process.
    webKit.webkit_settings_set_enable_media (settings, FALSE);
    webKit.webkit_settings_set_enable_webaudio (settings, FALSE);
    webKit.webkit_settings_set_enable_mediasource (settings, FALSE);

    helper.content = webKit.webkit_user_content_manager_new();

    auto* view = static_cast<WebKitWebView*> (g_object_new (webKit.webkit_web_view_get_type(),
                                                "web-context", context,
                                                "settings", settings,
                                                "user-content-manager", helper.content,
                                                nullptr));
    g_object_unref (settings);
    g_object_unref (context);

    if (helper.background.alpha > 0)
        webKit.webkit_web_view_set_background_color (view, &helper.background);

    g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (view, "context-menu", G_CALLBACK (onContextMenu), nullptr);
    g_signal_connect (view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), nullptr);
    return view;
}

/// The window's background: the page's colour from the first frame, before WebKit has drawn.
void setWindowBackground()
{
    if (helper.background.alpha <= 0)
        return;

    auto* css = gtk_css_provider_new();
    auto* colour = gdk_rgba_to_string (&helper.background);
    auto rule = std::string ("window { background: ") + colour + "; }";
    g_free (colour);
    gtk_css_provider_load_from_data (css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider (gtk_widget_get_style_context (helper.plug), GTK_STYLE_PROVIDER (css),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (css);

    // The X window's own background, which the X server shows before GTK draws anything.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba (gtk_widget_get_window (helper.plug), &helper.background);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;

    helper.socket = std::atoi (argv[1]);
    auto parent = pid_t (std::atol (argv[2]));

    // Ends with the program that started it, even when that one crashes. (The signal follows the
    // thread that started the helper: the program starts it from a thread that lives as long.)
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (getppid() != parent)
        return 1;

    // The socket is this process's alone: WebKit's processes must not keep the connection open.
    ::fcntl (helper.socket, F_SETFD, FD_CLOEXEC);

    g_log_set_writer_func (writeLogMessage, nullptr, nullptr);
    handleCrashes();

    if (argc == 4 && ! gdk_rgba_parse (&helper.background, argv[3]))
        helper.background = {};

    // The page is scaled through the view's zoom (the program's display scale), not by GDK,
    // so that the plug's size in pixels is the size the program gives it.
    unsetenv ("GDK_SCALE");
    unsetenv ("GDK_DPI_SCALE");

    // The browser draws without the GPU: GDK need not load the OpenGL driver, which takes longer
    // than the rest of GTK's start.
    setenv ("GDK_GL", "disable", 1);

    gtk_disable_setlocale();
    gdk_set_allowed_backends ("x11");

    int gtkArgc = 1; // GTK reads no options of ours
    if (! gtk_init_check (&gtkArgc, &argv))
        return 1;

    helper.plug = gtk_plug_new (0);
    gtk_widget_realize (helper.plug);
    setWindowBackground();
    send (FrameWriter (MessageType::window).u64 (gtk_plug_get_id (GTK_PLUG (helper.plug))).take());

    if (! webKit.load())
        return 1; // the program sees the browser end

    helper.view = createWebView();

    if (helper.view == nullptr)
        return 1;

    gtk_container_add (GTK_CONTAINER (helper.plug), GTK_WIDGET (helper.view));
    gtk_widget_show_all (helper.plug);

    g_unix_fd_add (helper.socket, GIOCondition (G_IO_IN | G_IO_HUP | G_IO_ERR), onSocketReadable, nullptr);
    gtk_main();
    quit();
}
