#pragma once

#include <cstddef>

namespace cmaj::plugin
{

/// Whether JUCE's value-tree reader can be handed these bytes without harm. The reader trusts the
/// counts that the bytes hold: a corrupt count makes it reserve gigabytes or spin for minutes, and
/// deep nesting exhausts the stack. This walks the same binary layout and refuses any count that
/// the remaining bytes cannot hold, and nesting deeper than any state tree goes. Bytes that merely
/// aren't a tree, or a tree cut short, pass: the reader turns them into an invalid or partial tree.
bool isSafeToReadAsValueTree (const void* data, size_t size) noexcept;

} // namespace cmaj::plugin
