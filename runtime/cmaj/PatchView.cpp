/*
 * A view stays on its patch's list of views from construction to destruction. Messages are
 * forwarded one by one by default, and the standard parameter-value page message is built here.
 */
#include "cmaj/PatchView.h"
#include "cmaj/Patch.h"

namespace cmaj
{

PatchView::PatchView (Patch& p) : patch (p)
{
    patch.addView (*this);
}

PatchView::~PatchView()
{
    patch.removeView (*this);
}

void PatchView::sendMessages (std::span<const choc::value::Value> messages)
{
    // Each message goes through the virtual sendMessage in span order, so overriding that one
    // method is enough.
    for (auto& message : messages)
        sendMessage (message);
}

choc::value::Value createParameterValueMessage (std::string_view endpointID, float value)
{
    auto content = choc::value::createObject();
    content.setMember ("endpointID", endpointID);
    content.setMember ("value", value);

    auto message = choc::value::createObject();
    message.setMember ("type", "param_value");
    message.setMember ("message", std::move (content));
    return message;
}

} // namespace cmaj
