#pragma once

#include "cmaj/EngineInterface.h"

namespace cmaj
{

/// A handle on an engine: holds one reference to its interface.
struct Engine
{
    choc::com::Ptr<EngineInterface> engine;

    explicit operator bool() const noexcept { return static_cast<bool> (engine); }
};

} // namespace cmaj
