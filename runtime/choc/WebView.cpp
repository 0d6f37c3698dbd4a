#include "choc/WebView.h"
#include "choc/MessageLoop.h"

#include "webview-helper/Protocol.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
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

    /// How long a closed helper has to quit by itself before it is asked (SIGTERM), and then told (SIGKILL).
    constexpr auto quitGracePeriod = std::chrono::seconds (2);
    constexpr auto terminateGracePeriod = std::chrono::seconds (1);

    /// At most this much is read from the helper per callback, so that the message thread is never
    /// held for long, whatever the helper sends: a large frame comes in over many callbacks.
    constexpr size_t maxBytesPerRead = 65536;

    /// A helper with more than this waiting to be sent to it has stopped reading: it is given up on.
    constexpr size_t maxQueuedBytes = 8u * 1024 * 1024;

    /// What a host's environment may hold that keeps a GTK 3 program from starting, or makes it
    /// load the host's libraries and modules.
    constexpr std::string_view variablesNotPassedOn[] = { "LD_PRELOAD", "LD_LIBRARY_PATH", "GTK_PATH", "GTK_MODULES",
                                                          "GTK3_MODULES", "GTK2_RC_FILES", "GTK_IM_MODULE_FILE",
                                                          "GDK_PIXBUF_MODULE_FILE", "NO_AT_BRIDGE" };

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

        /// False when the helper has stopped reading: more than maxQueuedBytes wait for it.
        bool send (std::string frame)
        {
            std::lock_guard<std::mutex> guard (lock);

            if (queuedBytes > maxQueuedBytes)
                return false;

            if (! closing)
            {
                queuedBytes += frame.size();
                queue.push_back (std::move (frame));
                queued.notify_one();
            }

            return true;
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
        size_t queuedBytes = 0; // including the frame being sent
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

                std::lock_guard<std::mutex> guard (lock);
                queuedBytes -= frame.size();
            }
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

    /// The program's environment without what variablesNotPassedOn names, and without GTK's
    /// accessibility bridge (it would connect to the session's accessibility bus at every start).
    std::vector<std::string> helperEnvironment()
    {
        std::vector<std::string> variables;

        for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            std::string_view variable (*entry);
            auto name = variable.substr (0, variable.find ('='));

            if (std::find (std::begin (variablesNotPassedOn), std::end (variablesNotPassedOn), name) == std::end (variablesNotPassedOn))
                variables.emplace_back (variable);
        }

        variables.emplace_back ("NO_AT_BRIDGE=1");
        return variables;
    }

    /// Starts the helper with posix_spawn (no fork of the program): the given socket as descriptor
    /// 3, the standard streams on /dev/null and no other descriptor of the program's, default
    /// signal handling, an empty signal mask and a cleaned environment. 0 when it cannot start.
    pid_t spawnHelper (const std::string& path, std::vector<std::string> arguments, std::vector<std::string> environment, int socket)
    {
        constexpr int helperSocket = 3;

        if (socket == helperSocket) // a dup2 onto itself would keep close-on-exec
        {
            auto moved = ::fcntl (socket, F_DUPFD_CLOEXEC, helperSocket + 1);
            ::close (socket);
            socket = moved;
        }

        if (socket < 0)
            return 0;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, socket, helperSocket);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_addclosefrom_np (&actions, helperSocket + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        posix_spawnattr_setsigdefault (&attributes, &allSignals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        arguments.insert (arguments.begin(), { path, std::to_string (helperSocket), std::to_string (::getpid()) });

        auto pointersTo = [] (std::vector<std::string>& strings)
        {
            std::vector<char*> pointers;

            for (auto& s : strings)
                pointers.push_back (s.data());

            pointers.push_back (nullptr);
            return pointers;
        };

        auto argumentPointers = pointersTo (arguments);
        auto environmentPointers = pointersTo (environment);

        pid_t process = 0;
        auto result = ::posix_spawn (&process, path.c_str(), &actions, &attributes, argumentPointers.data(), environmentPointers.data());

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        ::close (socket);
        return result == 0 ? process : 0;
    }

    //==============================================================================
    /// The helpers' processes, started and ended by one thread of this module's own that lives
    /// until the module is unloaded: a helper's parent-death signal (it ends with the program)
    /// follows the thread that started it, which must not be a passing thread of the host's. The
    /// thread ends a helper that shows no window in time (its web view sees the connection end),
    /// and gives a closed helper a grace period to quit by itself, then SIGTERM, then SIGKILL.
    /// Unloading the module ends whatever is left at once. Nothing here waits for a helper.
    class HelperProcesses
    {
    public:
        static HelperProcesses& get()
        {
            static HelperProcesses processes;
            return processes;
        }

        /// Queues a start and returns at once. The helper gets `socket` (which is closed here once
        /// the helper has it, so a helper that cannot start shows as an end of file at the other end).
        /// `programSocket`, the other end, stays open until close() hands its connection over.
        uint64_t start (std::string path, std::vector<std::string> arguments, std::vector<std::string> environment,
                        int socket, int programSocket, std::chrono::milliseconds startTimeout)
        {
            std::lock_guard<std::mutex> guard (lock);
            auto id = nextID++;
            auto& helper = helpers[id];
            helper.path = std::move (path);
            helper.arguments = std::move (arguments);
            helper.environment = std::move (environment);
            helper.socket = socket;
            helper.programSocket = programSocket;
            helper.startTimeout = startTimeout;
            wakeUp.notify_one();
            return id;
        }

        /// The helper has shown its window: it is no longer timed.
        void windowArrived (uint64_t id)
        {
            std::lock_guard<std::mutex> guard (lock);

            if (auto helper = helpers.find (id); helper != helpers.end())
                helper->second.hasWindow = true;
        }

        /// The web view is done with the helper: its connection (already closed) is destroyed here.
        void close (uint64_t id, std::unique_ptr<Connection> connection)
        {
            std::lock_guard<std::mutex> guard (lock);

            if (auto helper = helpers.find (id); helper != helpers.end())
            {
                helper->second.connection = std::move (connection);
                helper->second.closed = true;
                helper->second.closedAt = Clock::now();
                wakeUp.notify_one();
            }
        }

        ~HelperProcesses()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                unloading = true;
                wakeUp.notify_one();
            }

            thread.join();
        }

    private:
        HelperProcesses() : thread ([this] { run(); }) {}

        enum class Stage { toStart, starting, started };

        struct Helper
        {
            std::string path;
            std::vector<std::string> arguments, environment;
            int socket = -1, programSocket = -1;
            std::chrono::milliseconds startTimeout {};

            Stage stage = Stage::toStart;
            pid_t process = 0; // 0 when it could not start
            Clock::time_point startedAt, closedAt;
            bool hasWindow = false, closed = false, killedForTimeout = false;
            int signalsSent = 0;
            std::unique_ptr<Connection> connection;
        };

        std::mutex lock;
        std::condition_variable wakeUp;
        std::map<uint64_t, Helper> helpers;
        uint64_t nextID = 1;
        bool unloading = false;
        std::thread thread;

        /// True when the process has ended and been reaped, or is no longer ours to reap (a host
        /// that ignores SIGCHLD, or reaps every child itself, leaves ECHILD).
        /// True when the helper has sent what the program hasn't read yet.
        static bool hasUnreadData (int programSocket)
        {
            char byte;
            return ::recv (programSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        }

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

        void run()
        {
            std::unique_lock<std::mutex> guard (lock);

            while (! unloading)
            {
                startWaitingHelpers (guard);
                auto isBeingWatched = checkHelpers();

                if (isBeingWatched)
                    wakeUp.wait_for (guard, std::chrono::milliseconds (10));
                else
                    wakeUp.wait (guard, [this]
                    {
                        return unloading || std::any_of (helpers.begin(), helpers.end(), [] (auto& h) { return h.second.stage == Stage::toStart || h.second.closed; });
                    });
            }

            for (auto& [id, helper] : helpers)
            {
                helper.connection.reset();

                if (helper.stage == Stage::toStart)
                    ::close (helper.socket);

                if (helper.process != 0)
                {
                    ::kill (helper.process, SIGKILL);
                    hasEnded (helper.process, true);
                }
            }
        }

        /// Starts each queued helper, with the lock let go while it starts.
        void startWaitingHelpers (std::unique_lock<std::mutex>& guard)
        {
            for (;;)
            {
                auto waiting = std::find_if (helpers.begin(), helpers.end(), [] (auto& h) { return h.second.stage == Stage::toStart; });

                if (waiting == helpers.end())
                    return;

                auto id = waiting->first;
                auto& helper = waiting->second;
                helper.stage = Stage::starting;

                if (helper.closed) // closed before it started: nothing to start
                {
                    ::close (helper.socket);
                    helper.stage = Stage::started;
                    continue;
                }

                auto path = std::move (helper.path);
                auto arguments = std::move (helper.arguments);
                auto environment = std::move (helper.environment);
                auto socket = helper.socket;

                guard.unlock();
                auto process = spawnHelper (path, std::move (arguments), std::move (environment), socket);
                guard.lock();

                auto& started = helpers.at (id);
                started.process = process;
                started.startedAt = Clock::now();
                started.stage = Stage::started;
            }
        }

        /// Ends helpers that took too long to show a window, reaps closed ones and forgets those
        /// that have ended. True while any helper needs watching.
        bool checkHelpers()
        {
            auto now = Clock::now();
            bool isBeingWatched = false;

            for (auto& [id, helper] : helpers)
            {
                if (helper.stage != Stage::started)
                    continue;

                if (helper.closed)
                {
                    helper.connection.reset(); // the writer has been told to end: this is quick

                    if (helper.process == 0 || hasEnded (helper.process, false))
                    {
                        helper.process = 0;
                        continue;
                    }

                    if (helper.signalsSent == 0 && now - helper.closedAt > quitGracePeriod)
                    {
                        ::kill (helper.process, SIGTERM);
                        helper.signalsSent = 1;
                    }
                    else if (helper.signalsSent == 1 && now - helper.closedAt > quitGracePeriod + terminateGracePeriod)
                    {
                        ::kill (helper.process, SIGKILL);
                        helper.signalsSent = 2;
                    }

                    isBeingWatched = true;
                }
                else if (! helper.hasWindow && helper.process != 0 && ! helper.killedForTimeout)
                {
                    // What the helper sent and a busy message thread hasn't read yet may be its
                    // window: it is judged once that has been read.
                    if (now - helper.startedAt > helper.startTimeout && ! hasUnreadData (helper.programSocket))
                    {
                        ::kill (helper.process, SIGKILL);
                        helper.killedForTimeout = true;
                    }
                    else
                    {
                        isBeingWatched = true;
                    }
                }
            }

            std::erase_if (helpers, [] (auto& h) { return h.second.stage == Stage::started && h.second.closed && h.second.process == 0; });
            return isBeingWatched;
        }
    };
}

//==============================================================================
struct WebView::Pimpl : public std::enable_shared_from_this<Pimpl>
{
    explicit Pimpl (Options o) : options (std::move (o)), pathToLoad (options.fetchResource ? "/" : "") {}

    void open()
    {
        auto path = options.helperPath.empty() ? findHelper() : options.helperPath;

        if (path.empty() || ::access (path.c_str(), X_OK) != 0)
            return;

        int sockets[2];

        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return;

        std::vector<std::string> arguments;

        if (! options.backgroundColour.empty())
            arguments.push_back (options.backgroundColour);

        connection = std::make_unique<Connection> (sockets[0]);
        // The environment is read here, on the thread that a host changes it from, if ever.
        helperID = HelperProcesses::get().start (path, std::move (arguments), helperEnvironment(), sockets[1], sockets[0], options.startTimeout);

        std::weak_ptr<Pimpl> weak = shared_from_this();
        messageloop::watchFileDescriptor (connection->socket, [weak] { if (auto p = weak.lock()) p->readFromHelper(); });
    }

    /// Lets the helper go: it reads an end of file and quits, or is ended.
    void close()
    {
        if (connection == nullptr)
            return;

        messageloop::unwatchFileDescriptor (connection->socket);
        connection->close();
        HelperProcesses::get().close (helperID, std::move (connection));
        windowID = 0;
        pageStarted = false;
    }

    void browserDied (const std::string& reason)
    {
        if (connection == nullptr)
            return;

        close();
        tellListeners ([&] (Listener& l) { l.browserDied (reason); });
    }

    template <typename Call>
    void tellListeners (Call&& call)
    {
        auto toTell = listeners;

        for (auto* listener : toTell)
            if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                call (*listener);
    }

    void send (std::string frame)
    {
        if (connection == nullptr || connection->send (std::move (frame)))
            return;

        // The helper has stopped reading. Whoever sent this is told later, not in the middle of it.
        close();
        std::weak_ptr<Pimpl> weak = shared_from_this();

        messageloop::postMessage ([weak]
        {
            if (auto p = weak.lock())
                p->tellListeners ([] (Listener& l) { l.browserDied ("The browser stopped reading"); });
        });
    }

    bool navigate (const std::string& path)
    {
        if (connection == nullptr)
            return false;

        auto fullPath = path;

        if (! fullPath.starts_with ('/'))
            fullPath.insert (fullPath.begin(), '/');

        if (windowID == 0)
        {
            pathToLoad = fullPath;
            return true;
        }

        send (FrameWriter (MessageType::navigate).text (fullPath).take());
        return connection != nullptr;
    }

    void readFromHelper()
    {
        auto keepAlive = shared_from_this(); // a callback may delete the web view
        std::string ended;

        for (;;)
        {
            char buffer[maxBytesPerRead];
            auto n = connection != nullptr ? ::recv (connection->socket, buffer, sizeof (buffer), MSG_DONTWAIT) : -1;

            if (n > 0)
                incoming.append (buffer, size_t (n));
            else if (n < 0 && errno == EINTR)
                continue;
            else if (! (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                ended = windowID != 0 ? "The browser process ended" : "The browser process ended before showing its window";

            break; // what is left is read on the next callback
        }

        handleReceivedFrames();

        if (incoming.broken)
            ended = "The browser process sent a broken message";

        if (! ended.empty())
            browserDied (ended);
    }

    void handleReceivedFrames()
    {
        while (connection != nullptr && ! incoming.broken)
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
        auto type = reader.type();

        if (windowID == 0 && type != MessageType::window && type != MessageType::browserDied)
        {
            incoming.broken = true; // the window always comes first
            return;
        }

        switch (type)
        {
            case MessageType::window:
            {
                auto window = reader.u64();

                if (! reader.ok || window == 0)
                    incoming.broken = true;
                else if (windowID == 0)
                    windowArrived ((unsigned long) window);

                break;
            }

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

            case MessageType::pageCommitted:
                pageStarted = true;
                break;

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

    void windowArrived (unsigned long window)
    {
        windowID = window;
        HelperProcesses::get().windowArrived (helperID);

        if (! pathToLoad.empty())
            navigate (pathToLoad);

        if (connection != nullptr)
            tellListeners ([] (Listener& l) { l.browserWindowCreated(); });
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
    uint64_t helperID = 0;
    std::unique_ptr<Connection> connection; // none while there is no browser
    unsigned long windowID = 0;
    std::string pathToLoad; // loaded when the window arrives
    bool pageStarted = false; // the first page has committed: scripts run in it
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
    return pimpl->pageStarted;
}

bool WebView::navigate (const std::string& path)
{
    return pimpl->navigate (path);
}

bool WebView::reload()
{
    if (! pimpl->pageStarted)
        return false;

    pimpl->send (FrameWriter (MessageType::reload).take());
    return pimpl->pageStarted;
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
