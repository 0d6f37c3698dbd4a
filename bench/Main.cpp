// Runs every benchmark, by default ten times each in random interleaving (so that a busy machine
// weighs on all of them alike), then prints each ratio of fastest runs on a line of its own with
// its target. Flags given on the command line override the defaults.

#include "Fastest.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<char*> args { argv[0] };
    std::string defaults[] = { "--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
                               "--benchmark_report_aggregates_only=true" };

    for (auto& flag : defaults)
        args.push_back (flag.data());

    args.insert (args.end(), argv + 1, argv + argc);
    auto numArgs = static_cast<int> (args.size());

    benchmark::Initialize (&numArgs, args.data());

    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();

    murk::bench::printRatios ({
        { "engine/floor",            "engine",     "floor",      1.05 },
        { "patch/engine at 512",     "patch 512",  "engine 512", 1.05 },
        { "patch/engine at 64",      "patch 64",   "engine 64",  1.05 },
    });

    benchmark::Shutdown();
    return 0;
}
