#pragma once

#include "cmaj/Engine.h"
#include "engine/GeneratedCppEngine.h"
#include "engine/Murk.h"

namespace performer
{

using Engine = cmaj::GeneratedCppEngine<Murk>;

/// A new tape engine, neither loaded nor linked, with no build settings; the returned handle holds
/// its one reference.
cmaj::Engine createEngine();

} // namespace performer

extern template struct cmaj::GeneratedCppEngine<performer::Murk>;
