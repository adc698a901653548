#pragma once
// A console reporter that also keeps each benchmark's time per iteration, by
// its full name ("BM_PipeWrite/256"), so that a program can print ratios
// between benchmarks measured in the same run. With repetitions, the median
// is kept.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qvbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            times_[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }

    // Wall-clock time per iteration in the benchmark's unit; 0 when the
    // benchmark did not run.
    double realTime(const std::string& name) const { return find(name).real; }
    // Processor time per iteration: on a shared machine the wall-clock time
    // of a run includes time it waited.
    double cpuTime(const std::string& name) const { return find(name).cpu; }

private:
    struct Times {
        double real = 0.0;
        double cpu = 0.0;
    };
    Times find(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? Times{} : it->second;
    }

    std::map<std::string, Times> times_;
};

}  // namespace qvbench
