#include "choc/JUCEWebViewHolder.h"
#include "choc/JUCEXErrors.h"
#include "choc/WebView.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace choc::ui
{

namespace
{
    class WebViewHolder : public juce::Component,
                          private WebView::Listener
    {
    public:
        explicit WebViewHolder (WebView& viewToShow) : webView (viewToShow)
        {
            setVisible (false);
            keepJUCEXErrorsFromTheProgram();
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
            embedded.reset();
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
