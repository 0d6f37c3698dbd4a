#pragma once

// The fastest run of each piece of work that the benchmarks time, kept across iterations and
// repetitions: on a busy machine noise only ever adds time, so the fastest run is the truest.
// The ratios between them are printed after all benchmarks ran, each on a line of its own with
// its target.

#include "DirectPerformer.h"

#include <initializer_list>
#include <string>

namespace murk::bench
{

/// Keeps the time per frame under `name` when it is the fastest yet.
void keepFastest (const std::string& name, double seconds, size_t numFrames);

/// Runs `fn`, which processes `numFrames` frames, once and keeps its time per frame under `name`
/// when it is the fastest yet.
template <typename Fn>
void timeFastest (const std::string& name, size_t numFrames, Fn&& fn)
{
    keepFastest (name, secondsFor (fn), numFrames);
}

/// The fastest time per frame kept under `name` over that under `reference`.
struct Ratio
{
    std::string label, name, reference;
    double target;   // at most; 0 for none
};

/// Prints "<label> ratio: <ratio> (target: at most <target>)" and the two times per frame, for
/// each ratio whose two times were both measured.
void printRatios (std::initializer_list<Ratio>);

} // namespace murk::bench
