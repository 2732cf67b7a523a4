/*
 * Runs the registered benchmarks with preset flags and collects their medians by way of a console
 * reporter that also stores what it prints. The helpers below turn the resulting map into table
 * cells. A negative number stands for a missing value all the way from medianOf through ratioOf to
 * printCell.
 */
#include "bench/interleaved_medians.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace zov::bench {

namespace {

// Prints as the console does and keeps each benchmark's median time per
// frame, in ns.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ns;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto frame = run.counters.find("frame");
            if (run.aggregate_name == "median" && frame != run.counters.end()) {
                // The counter is in seconds per frame: 512 frames in 10.24 us give 2e-8, stored as
                // 20. The key is the run's name without the aggregate's suffix.
                median_ns[run.run_name.str()] = frame->second.value * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

std::map<std::string, double> runInterleavedMedians(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=7";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    // The caller's flags come last, so they win over the presets.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.median_ns;
}

double medianOf(const std::map<std::string, double>& medians, const std::string& name) {
    const auto it = medians.find(name);
    return it == medians.end() ? -1.0 : it->second;
}

// Requiring b > 0 also keeps a zero median from being divided by.
double ratioOf(double a, double b) { return a >= 0 && b > 0 ? a / b : -1.0; }

void printCell(double value, int width, int decimals) {
    if (value < 0) {
        std::printf("%*s", width, "-");
    } else {
        std::printf("%*.*f", width, decimals, value);
    }
}

}  // namespace zov::bench
