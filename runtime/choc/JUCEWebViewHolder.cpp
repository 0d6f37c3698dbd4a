#include "choc/JUCEWebViewHolder.h"
#include "choc/WebView.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_extra/juce_gui_extra.h>

#include <mutex>
#include <set>

namespace choc::ui
{

namespace
{
    /// While any holder shows a window, errors about the browser windows (a window that vanished
    /// with its helper gives BadWindow) are dropped; every other error goes to the handler that
    /// was there before, so the host's or JUCE's handling is unchanged.
    class XErrorFilter
    {
    public:
        static XErrorFilter& get()
        {
            static XErrorFilter filter;
            return filter;
        }

        void addWindow (unsigned long window)
        {
            std::lock_guard<std::mutex> guard (lock);
            windows.insert (window); // kept: an error about it may arrive long after

            if (numUsers++ == 0)
            {
                juce::XWindowSystem::getInstance(); // Xlib's functions are loaded with it
                previous = juce::X11Symbols::getInstance()->xSetErrorHandler (handleError);
            }
        }

        void release()
        {
            // Errors of the requests made so far arrive now, while the filter is in place.
            if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
                juce::X11Symbols::getInstance()->xSync (display, False);

            std::lock_guard<std::mutex> guard (lock);

            if (--numUsers == 0)
            {
                auto* symbols = juce::X11Symbols::getInstance();
                auto current = symbols->xSetErrorHandler (previous);

                if (current != handleError) // someone else's came after ours: leave theirs
                    symbols->xSetErrorHandler (current);
            }
        }

    private:
        std::mutex lock;
        std::set<unsigned long> windows;
        int numUsers = 0;
        XErrorHandler previous = nullptr;

        static int handleError (::Display* display, XErrorEvent* event)
        {
            auto& filter = get();
            XErrorHandler forwardTo;

            {
                std::lock_guard<std::mutex> guard (filter.lock);

                if (filter.windows.count (event->resourceid) != 0)
                    return 0;

                forwardTo = filter.previous;
            }

            return forwardTo != nullptr ? forwardTo (display, event) : 0;
        }
    };

    class WebViewHolder : public juce::Component,
                          private WebView::Listener
    {
    public:
        explicit WebViewHolder (WebView& viewToShow) : webView (viewToShow)
        {
            setVisible (false);
            webView.addListener (*this);
            embedWindow();
        }

        ~WebViewHolder() override
        {
            webView.removeListener (*this);
            letGoOfWindow();
        }

        void resized() override
        {
            if (embedded != nullptr)
                embedded->setBounds (getLocalBounds());

            updateZoom();
        }

        void parentHierarchyChanged() override
        {
            updateZoom();
        }

    private:
        WebView& webView;
        std::unique_ptr<juce::XEmbedComponent> embedded;
        double zoom = 1.0;

        /// The browser's window, at the holder's current size, once the web view has it.
        void embedWindow()
        {
            auto window = webView.getViewHandle();

            if (window == 0 || embedded != nullptr)
                return;

            XErrorFilter::get().addWindow (window);
            embedded = std::make_unique<juce::XEmbedComponent> (window, false, false); // the host keeps the keyboard
            embedded->setBounds (getLocalBounds());
            addAndMakeVisible (*embedded);
            updateZoom();
        }

        void browserWindowCreated() override
        {
            embedWindow();
        }

        void browserDied (const std::string&) override
        {
            letGoOfWindow();

            // What is behind the holder (an editor's fallback) changes with the browser's end,
            // also when it ended before showing a window.
            if (auto* parent = getParentComponent())
                parent->repaint();
        }

        void letGoOfWindow()
        {
            if (embedded != nullptr)
            {
                embedded.reset();
                XErrorFilter::get().release();
            }
        }

        /// The page's CSS pixels follow the component's: its size on the display over its size.
        void updateZoom()
        {
            auto* peer = getPeer();

            if (embedded == nullptr || peer == nullptr || getWidth() <= 0)
                return;

            auto& top = peer->getComponent();
            auto areaInPeer = top.getLocalArea (this, getLocalBounds().toFloat());
            auto scale = double (areaInPeer.getWidth()) / getWidth() * peer->getPlatformScaleFactor() * top.getDesktopScaleFactor();

            if (scale > 0 && std::abs (scale - zoom) > 1.0e-3)
            {
                zoom = scale;
                webView.setZoom (scale);
            }
        }
    };
}

std::unique_ptr<juce::Component> createJUCEWebViewHolder (WebView& webView)
{
    return std::make_unique<WebViewHolder> (webView);
}

} // namespace choc::ui
