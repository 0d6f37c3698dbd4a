#pragma once

// A view of a patch: something that shows one of the patch's pages and exchanges page messages
// with it. A view puts itself on its patch's list of views when it is made and leaves the list
// when it is destroyed; the patch sends its page messages to every view on the list.

#include "choc/Value.h"

#include <span>
#include <string_view>

namespace cmaj
{

struct Patch;

struct PatchView
{
    /// Adds this view to the end of the patch's list.
    explicit PatchView (Patch&);
    /// Removes it from the list.
    virtual ~PatchView();

    PatchView (const PatchView&) = delete;
    PatchView& operator= (const PatchView&) = delete;

    /// Delivers a page message (an object with a "type" member) to the page. Message thread.
    virtual void sendMessage (const choc::value::ValueView&) = 0;
    /// Delivers several page messages at once, in order (the parameter changes of one display
    /// frame). A view whose page can take them in one go overrides it; by default each is sent.
    virtual void sendMessages (std::span<const choc::value::Value>);

    Patch& patch;
};

/// The page message {"type": "param_value", "message": {"endpointID": ID, "value": v}}.
choc::value::Value createParameterValueMessage (std::string_view endpointID, float value);

} // namespace cmaj
