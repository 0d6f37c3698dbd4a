#pragma once

// The JUCE side of a web view: a component that shows its window.

#include <memory>

namespace juce { class Component; }

namespace choc::ui
{

class WebView;

/// A component, created invisible, that shows the web view's window (embedded through XEmbed)
/// at its own size and passes its display scale on to the page. It holds no window while the
/// web view has none, embeds the window when it arrives, lets go of it when the browser dies and
/// then has its parent repainted (which may show a fallback of its own). No X error on JUCE's
/// display reaches the program's X error handler (see JUCEXErrors.h). Destroy it before the web
/// view. Message thread.
std::unique_ptr<juce::Component> createJUCEWebViewHolder (WebView&);

} // namespace choc::ui
