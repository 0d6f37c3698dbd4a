#include "choc/WebView.h"
#include "choc/MessageLoop.h"

#include "webview-helper/Protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace choc::ui
{

namespace
{
    using namespace webview_helper;
    using Clock = std::chrono::steady_clock;

    /// How long the constructor waits for the helper's window before giving up on it.
    constexpr auto windowTimeout = std::chrono::seconds (10);
    /// How long a closed helper has to quit by itself before it is asked (SIGTERM), and then told (SIGKILL).
    constexpr auto quitGracePeriod = std::chrono::seconds (2);
    constexpr auto terminateGracePeriod = std::chrono::seconds (1);

    //==============================================================================
    /// The program's end of the socket. Frames go out through a thread of its own, so that a
    /// helper that stops reading never blocks the message thread.
    struct Connection
    {
        explicit Connection (int socketToUse) : socket (socketToUse), writer ([this] { writeFrames(); }) {}

        ~Connection()
        {
            close();
            writer.join();
            ::close (socket);
        }

        void send (std::string frame)
        {
            std::lock_guard<std::mutex> guard (lock);

            if (! closing)
            {
                queue.push_back (std::move (frame));
                queued.notify_one();
            }
        }

        /// Ends both directions at once (the helper reads an end of file); never blocks.
        void close()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                closing = true;
                queued.notify_one();
            }

            ::shutdown (socket, SHUT_RDWR);
        }

        const int socket;

    private:
        std::mutex lock;
        std::condition_variable queued;
        std::deque<std::string> queue;
        bool closing = false;
        std::thread writer;

        void writeFrames()
        {
            for (;;)
            {
                std::string frame;

                {
                    std::unique_lock<std::mutex> guard (lock);
                    queued.wait (guard, [this] { return closing || ! queue.empty(); });

                    if (closing)
                        return;

                    frame = std::move (queue.front());
                    queue.pop_front();
                }

                for (size_t sent = 0; sent < frame.size();)
                {
                    auto n = ::send (socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);

                    if (n < 0 && errno == EINTR)
                        continue;

                    if (n <= 0)
                        return; // the reading side sees the broken connection and reports it

                    sent += size_t (n);
                }
            }
        }
    };

    //==============================================================================
    /// Waits for closed helpers to end, on a thread that runs only while there are any: a grace
    /// period to quit by themselves, then SIGTERM, then SIGKILL. Lives until the module is unloaded,
    /// which ends whatever is left at once.
    class Reaper
    {
    public:
        static Reaper& get()
        {
            static Reaper reaper;
            return reaper;
        }

        void add (pid_t process, std::unique_ptr<Connection> connection)
        {
            std::lock_guard<std::mutex> guard (lock);
            helpers.push_back ({ process, std::move (connection), Clock::now() });

            if (! running)
            {
                if (thread.joinable())
                    thread.join(); // it has finished: it cleared `running` on its way out

                running = true;
                thread = std::thread ([this] { reap(); });
            }
        }

        ~Reaper()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                unloading = true;
                wakeUp.notify_one();
            }

            if (thread.joinable())
                thread.join();
        }

    private:
        struct Helper
        {
            pid_t process;
            std::unique_ptr<Connection> connection;
            Clock::time_point closedAt;
            int signalsSent = 0;
        };

        std::mutex lock;
        std::condition_variable wakeUp;
        std::vector<Helper> helpers;
        std::thread thread;
        bool running = false, unloading = false;

        /// True when the process has ended and been reaped, or is no longer ours to reap (a host
        /// that ignores SIGCHLD, or reaps every child itself, leaves ECHILD).
        static bool hasEnded (pid_t process, bool wait)
        {
            for (;;)
            {
                int status;
                auto result = ::waitpid (process, &status, wait ? 0 : WNOHANG);

                if (result == process || (result < 0 && errno == ECHILD))
                    return true;

                if (result < 0 && errno == EINTR)
                    continue;

                return false;
            }
        }

        void reap()
        {
            std::unique_lock<std::mutex> guard (lock);

            while (! helpers.empty())
            {
                auto now = Clock::now();

                for (auto& helper : helpers)
                {
                    helper.connection.reset(); // the writer has been told to end: this is quick

                    if (unloading)
                    {
                        ::kill (helper.process, SIGKILL);
                        hasEnded (helper.process, true);
                        helper.process = 0;
                    }
                    else if (hasEnded (helper.process, false))
                    {
                        helper.process = 0;
                    }
                    else if (helper.signalsSent == 0 && now - helper.closedAt > quitGracePeriod)
                    {
                        ::kill (helper.process, SIGTERM);
                        helper.signalsSent = 1;
                    }
                    else if (helper.signalsSent == 1 && now - helper.closedAt > quitGracePeriod + terminateGracePeriod)
                    {
                        ::kill (helper.process, SIGKILL);
                        helper.signalsSent = 2;
                    }
                }

                std::erase_if (helpers, [] (const Helper& h) { return h.process == 0; });

                if (! helpers.empty())
                    wakeUp.wait_for (guard, std::chrono::milliseconds (10), [this] { return unloading; });
            }

            running = false;
        }
    };

    //==============================================================================
    /// murk-webview-helper in the folder of the module (shared object or program) holding this code.
    std::string findHelper()
    {
        Dl_info info {};
        std::string module;

        if (::dladdr (reinterpret_cast<void*> (&findHelper), &info) != 0 && info.dli_fname != nullptr)
            module = info.dli_fname;

        if (module.find ('/') == std::string::npos) // the main program, named as it was started
        {
            char path[4096];
            auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
            module = length > 0 ? std::string (path, size_t (length)) : std::string();
        }

        auto slash = module.rfind ('/');
        return slash == std::string::npos ? std::string() : module.substr (0, slash + 1) + "murk-webview-helper";
    }

    struct StartedHelper
    {
        pid_t process;
        int socket;
    };

    /// Starts the helper on a new socket pair: posix_spawn (no fork of the program), its end of
    /// the socket as descriptor 3 and no other descriptor of the program's, default signal
    /// handling and an empty signal mask.
    std::optional<StartedHelper> startHelper (const std::string& path)
    {
        if (path.empty())
            return {};

        int sockets[2];

        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return {};

        constexpr int helperSocket = 3;
        int childEnd = sockets[1];

        if (childEnd == helperSocket) // a dup2 onto itself would keep close-on-exec
        {
            childEnd = ::fcntl (sockets[1], F_DUPFD_CLOEXEC, helperSocket + 1);
            ::close (sockets[1]);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, childEnd, helperSocket);
        posix_spawn_file_actions_addclosefrom_np (&actions, helperSocket + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        posix_spawnattr_setsigdefault (&attributes, &allSignals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        auto socketArgument = std::to_string (helperSocket);
        auto parentArgument = std::to_string (::getpid());
        char* arguments[] = { const_cast<char*> (path.c_str()), socketArgument.data(), parentArgument.data(), nullptr };

        pid_t process = 0;
        auto result = childEnd < 0 ? EBADF : ::posix_spawn (&process, path.c_str(), &actions, &attributes, arguments, environ);

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (childEnd >= 0)
            ::close (childEnd);

        if (result != 0)
        {
            ::close (sockets[0]);
            return {};
        }

        return StartedHelper { process, sockets[0] };
    }

    /// Reads until the helper's first frame, its window, has arrived; 0 when it ends or takes too long.
    unsigned long waitForWindow (int socket, FrameBuffer& incoming)
    {
        auto deadline = Clock::now() + windowTimeout;

        for (;;)
        {
            if (auto body = incoming.next())
            {
                FrameReader reader (*body);
                auto isWindow = reader.type() == MessageType::window;
                auto window = reader.u64();
                return isWindow && reader.ok ? (unsigned long) window : 0;
            }

            if (incoming.broken)
                return 0;

            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (remaining <= 0)
                return 0;

            pollfd descriptor { socket, POLLIN, 0 };
            auto ready = ::poll (&descriptor, 1, int (remaining));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready <= 0)
                return 0;

            char buffer[4096];
            auto n = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);

            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return 0;

            if (n > 0)
                incoming.append (buffer, size_t (n));
        }
    }
}

//==============================================================================
struct WebView::Pimpl : public std::enable_shared_from_this<Pimpl>
{
    explicit Pimpl (Options o) : options (std::move (o)) {}

    void open()
    {
        auto started = startHelper (options.helperPath.empty() ? findHelper() : options.helperPath);

        if (! started)
            return;

        process = started->process;
        connection = std::make_unique<Connection> (started->socket);
        windowID = waitForWindow (connection->socket, incoming);

        if (windowID == 0)
        {
            close();
            return;
        }

        std::weak_ptr<Pimpl> weak = shared_from_this();
        messageloop::watchFileDescriptor (connection->socket, [weak] { if (auto p = weak.lock()) p->readFromHelper(); });

        // The page starts once the creator has bound its functions, on a later turn of the loop.
        messageloop::postMessage ([weak]
        {
            if (auto p = weak.lock())
            {
                if (p->options.fetchResource)
                    p->navigate ("/");

                p->handleReceivedFrames();
            }
        });
    }

    /// Lets the helper go: it reads an end of file and quits; the reaper waits for it.
    void close()
    {
        if (connection == nullptr)
            return;

        messageloop::unwatchFileDescriptor (connection->socket);
        connection->close();
        Reaper::get().add (process, std::move (connection));
        windowID = 0;
        pageStarted = false;
    }

    void browserDied (const std::string& reason)
    {
        if (connection == nullptr)
            return;

        close();
        auto toTell = listeners;

        for (auto* listener : toTell)
            if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                listener->browserDied (reason);
    }

    void send (std::string frame)
    {
        if (connection != nullptr)
            connection->send (std::move (frame));
    }

    bool navigate (const std::string& path)
    {
        if (connection == nullptr)
            return false;

        send (FrameWriter (MessageType::navigate).text (path.starts_with ("/") ? path : "/" + path).take());
        pageStarted = true;
        return true;
    }

    void readFromHelper()
    {
        auto keepAlive = shared_from_this(); // a callback may delete the web view

        for (;;)
        {
            char buffer[65536];
            auto n = connection != nullptr ? ::recv (connection->socket, buffer, sizeof (buffer), MSG_DONTWAIT) : -1;

            if (n > 0)
            {
                incoming.append (buffer, size_t (n));

                if (size_t (n) < sizeof (buffer))
                    break;

                continue;
            }

            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                break;

            handleReceivedFrames();
            return browserDied ("The browser process ended");
        }

        handleReceivedFrames();

        if (incoming.broken)
            browserDied ("The browser process sent a broken message");
    }

    void handleReceivedFrames()
    {
        while (connection != nullptr)
        {
            auto body = incoming.next();

            if (! body)
                return;

            handleFrame (*body);
        }
    }

    void handleFrame (const std::string& body)
    {
        FrameReader reader (body);

        switch (reader.type())
        {
            case MessageType::pageMessage:
            {
                auto function = reader.text();
                auto argument = reader.text();
                auto binding = bindings.find (function);

                if (reader.ok && binding != bindings.end())
                {
                    auto callback = binding->second; // the callback may replace its own binding
                    callback (argument);
                }

                break;
            }

            case MessageType::fetch:
            {
                auto requestID = reader.u32();
                auto path = reader.text();

                if (reader.ok)
                    answerFetch (requestID, path);

                break;
            }

            case MessageType::browserDied:
                browserDied (reader.text());
                break;

            case MessageType::window:
            case MessageType::navigate:
            case MessageType::reload:
            case MessageType::evaluate:
            case MessageType::bind:
            case MessageType::resource:
            case MessageType::zoom:
            default:
                break;
        }
    }

    void answerFetch (uint32_t requestID, const std::string& path)
    {
        std::optional<Resource> resource;

        if (options.fetchResource)
        {
            try
            {
                auto fetch = options.fetchResource;
                resource = fetch (path);
            }
            catch (...) {} // not found
        }

        send (FrameWriter (MessageType::resource)
                .u32 (requestID)
                .u8 (resource ? 1 : 0)
                .text (resource ? resource->mimeType : std::string())
                .text (resource ? resource->content : std::string())
                .take());
    }

    Options options;
    pid_t process = 0;
    std::unique_ptr<Connection> connection; // none while there is no browser
    unsigned long windowID = 0;
    bool pageStarted = false;
    FrameBuffer incoming;
    std::map<std::string, CallbackFn> bindings;
    std::vector<Listener*> listeners;
};

//==============================================================================
WebView::WebView (Options options) : pimpl (std::make_shared<Pimpl> (std::move (options)))
{
    pimpl->open();
}

WebView::~WebView()
{
    pimpl->close();
    pimpl->bindings.clear();
    pimpl->listeners.clear();
    pimpl->options = {};
}

bool WebView::loadedOK() const                  { return pimpl->connection != nullptr; }
unsigned long WebView::getViewHandle() const    { return pimpl->windowID; }

bool WebView::evaluateJavascript (const std::string& script)
{
    if (! pimpl->pageStarted)
        return false;

    pimpl->send (FrameWriter (MessageType::evaluate).text (script).take());
    return true;
}

bool WebView::navigate (const std::string& path)
{
    return pimpl->navigate (path);
}

bool WebView::reload()
{
    if (pimpl->connection == nullptr)
        return false;

    pimpl->send (FrameWriter (MessageType::reload).take());
    return true;
}

bool WebView::bind (const std::string& functionName, CallbackFn callback)
{
    if (! isValidFunctionName (functionName))
        return false;

    auto isNew = pimpl->bindings.count (functionName) == 0;
    pimpl->bindings[functionName] = std::move (callback);

    if (isNew)
        pimpl->send (FrameWriter (MessageType::bind).text (functionName).take());

    return true;
}

void WebView::setZoom (double scale)
{
    pimpl->send (FrameWriter (MessageType::zoom).u64 (bitsOf (scale)).take());
}

void WebView::addListener (Listener& listener)
{
    if (std::find (pimpl->listeners.begin(), pimpl->listeners.end(), &listener) == pimpl->listeners.end())
        pimpl->listeners.push_back (&listener);
}

void WebView::removeListener (Listener& listener)
{
    std::erase (pimpl->listeners, &listener);
}

} // namespace choc::ui
