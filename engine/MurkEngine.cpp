/*
 * Compiles the tape engine's template here once and makes new engines.
 */
#include "engine/MurkEngine.h"

template struct cmaj::GeneratedCppEngine<performer::Murk>;

namespace performer
{

cmaj::Engine createEngine()
{
    return { choc::com::Ptr<cmaj::EngineInterface>::adopt (new Engine()) };
}

} // namespace performer
