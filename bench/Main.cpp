// Runs every benchmark, by default ten times each in random interleaving (so that a busy machine
// weighs on all of them alike), then prints the tape engine's cost relative to the floor of its
// mandatory per-frame work on a line of its own: "engine/floor ratio: <ratio>", from the fastest
// repetition of each (noise only ever adds time). Flags given on the command line override the
// defaults.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    /// The console report, also keeping each benchmark's fastest time per iteration.
    struct RatioReporter : public benchmark::ConsoleReporter
    {
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (auto& run : runs)
                if (! run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "min"))
                    keepFastest (run.run_name.function_name, run.GetAdjustedRealTime());

            ConsoleReporter::ReportRuns (runs);
        }

        void printRatio (const std::string& name, const std::string& reference) const
        {
            auto a = fastest.find (name), b = fastest.find (reference);

            if (a != fastest.end() && b != fastest.end())
                std::printf ("engine/floor ratio: %.3f\n", a->second / b->second);
        }

    private:
        void keepFastest (const std::string& name, double time)
        {
            auto [entry, isNew] = fastest.try_emplace (name, time);
            entry->second = std::min (entry->second, time);
        }

        std::map<std::string, double> fastest;
    };
}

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

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatio ("BM_Engine", "BM_Floor");
    benchmark::Shutdown();
    return 0;
}
