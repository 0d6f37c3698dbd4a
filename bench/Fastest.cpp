/*
 * Keeps the fastest time per frame seen under each name in one process-wide map, which keepFastest
 * fills while benchmarks run and printRatios reads afterwards.
 */
#include "Fastest.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace murk::bench
{

namespace
{
    std::map<std::string, double>& fastestTimes()
    {
        static std::map<std::string, double> times;
        return times;
    }
}

void keepFastest (const std::string& name, double seconds, size_t numFrames)
{
    auto perFrame = seconds / static_cast<double> (numFrames);
    // A new name starts at this run's time, so the min below changes nothing then; an existing one
    // keeps the smaller of the two.
    auto [entry, isNew] = fastestTimes().try_emplace (name, perFrame);
    entry->second = std::min (entry->second, perFrame);
}

void printRatios (std::initializer_list<Ratio> ratios)
{
    auto& times = fastestTimes();

    for (auto& ratio : ratios)
    {
        auto a = times.find (ratio.name), b = times.find (ratio.reference);

        if (a == times.end() || b == times.end())
            continue;

        // to_string gives six decimals, so 1.05 becomes 1.050000 and its first four characters
        // print as 1.05.
        auto target = ratio.target > 0 ? "target: at most " + std::to_string (ratio.target).substr (0, 4) : std::string ("no target");

        std::printf ("%s ratio: %.3f (%s; %.2f / %.2f ns per frame)\n", ratio.label.c_str(), a->second / b->second,
                     target.c_str(), a->second * 1.0e9, b->second * 1.0e9);
    }
}

} // namespace murk::bench
