#pragma once

#include <string_view>

namespace performer
{

/// The engine's description of its endpoints as JSON: "mainProcessor", then the nine "inputs"
/// (the audio input and the eight parameter events in handle order) and the one "outputs" entry.
/// The same constant text for every engine and every call; the plug-in reads its buses from it.
extern const std::string_view programDetailsJSON;

} // namespace performer
