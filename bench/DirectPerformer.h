#pragma once

// The tape engine driven straight through its performer slots (the tests' helper), the reference
// that every benchmark measures the longer paths against.

#include "DirectEngine.h"

#include <chrono>

namespace murk::bench
{

using murk::test::createDirectPerformer;
using murk::test::processDirectly;

/// Wall-clock seconds that one call of `fn` takes.
template <typename Fn>
double secondsFor (Fn&& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

} // namespace murk::bench
