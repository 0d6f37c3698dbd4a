#pragma once

// A web page in a window of its own, for a program to embed: the page is served from memory
// through a fetch callback, talks to the program through bound functions, and runs the scripts
// that the program sends it.
//
// On Linux the browser (WebKitGTK) runs in a helper process, murk-webview-helper, found beside
// the module that holds this code (the plug-in or the program), so that neither GTK 3 nor WebKit
// is ever loaded into the program itself. The window is the helper's XEmbed plug; a JUCE program
// shows it with choc::ui::createJUCEWebViewHolder (JUCEWebViewHolder.h).
//
// Everything here runs on choc's message loop thread (choc/MessageLoop.h), and so does every
// callback. Nothing ever waits for the helper: it starts in the background, its window arrives
// later (Listener::browserWindowCreated), and what it sends is read a little at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace choc::ui
{

class WebView
{
public:
    /// A file for the page.
    struct Resource
    {
        std::string content;
        std::string mimeType;
    };

    struct Options
    {
        /// Answers the page's file requests: given the path ("/" for the page itself, else e.g.
        /// "/view.js"), the file, or nothing for "not found". With it set, the view loads "/" once
        /// the message loop gets round to it after construction.
        std::function<std::optional<Resource> (const std::string& path)> fetchResource;

        /// The helper program; empty for murk-webview-helper beside this module.
        std::string helperPath;

        /// The page's background as a CSS colour ("#000", "#1a1a1a"): the browser's window and
        /// view show it until the page has painted, so that opening never flashes another colour.
        /// Empty for the desktop theme's.
        std::string backgroundColour;

        /// How long the browser has to show its window before it is given up on (ended, and the
        /// view treated as dead).
        std::chrono::milliseconds startTimeout { 10000 };
    };

    /// Starts the browser in the background and returns at once. Its window arrives later (see
    /// Listener); then the page loads. When the helper is missing there is no browser from the
    /// start (loadedOK is false at once); one that fails to start is reported like one that died.
    explicit WebView (Options);

    /// Returns at once: the helper is told to quit and reaped in the background.
    ~WebView();

    WebView (const WebView&) = delete;
    WebView& operator= (const WebView&) = delete;

    /// True while the browser is starting or there: false when it could not be set up, failed to
    /// start or show its window in time, stopped reading, or has died since.
    bool loadedOK() const;

    /// The X window that shows the page, or 0 while there is none (not yet, or no more).
    unsigned long getViewHandle() const;

    /// Runs a script in the page, without waiting for or returning its result. A script sent
    /// before the first page's content has started arriving (it would run in the empty document
    /// before it), or while there is no browser, is dropped (false).
    bool evaluateJavascript (const std::string& script);

    /// Loads the page at the given path ("/..."); before the window has arrived, the path is the
    /// one loaded when it does. False when there is no browser.
    bool navigate (const std::string& path);

    /// Reloads the page; false (nothing done) before the page has started or without a browser.
    bool reload();

    /// Called with the page's argument as text: a string as it is, any other value as its JSON.
    using CallbackFn = std::function<void (const std::string& argument)>;

    /// Defines window.<functionName> (argument) in the page (in the current page and in every
    /// later one, before any of its scripts run), which calls the callback. The name must be a
    /// JavaScript identifier; binding a name again replaces the callback. False when the name is
    /// not valid.
    bool bind (const std::string& functionName, CallbackFn);

    /// Scales the page (1.0: one CSS pixel per pixel), for a program's display scale.
    void setZoom (double scale);

    /// Told when the browser's window arrives (getViewHandle() gives it from then on), and when
    /// the browser goes away after construction: its helper failed to start, showed no window in
    /// time, stopped reading, ended or crashed, or WebKit's web process did. The window is gone by
    /// then and loadedOK() is false.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void browserWindowCreated() {}
        virtual void browserDied (const std::string& reason) = 0;
    };

    void addListener (Listener&);
    void removeListener (Listener&);

    struct Pimpl;

private:
    std::shared_ptr<Pimpl> pimpl;
};

} // namespace choc::ui
