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
            times_[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(),
                                          benchmark::GetTimeUnitMultiplier(run.time_unit)};
        }
    }

    // Wall-clock time per iteration in the benchmark's unit; 0 when the
    // benchmark did not run.
    double realTime(const std::string& name) const { return find(name).real; }
    // Processor time per iteration: on a shared machine the wall-clock time
    // of a run includes time it waited.
    double cpuTime(const std::string& name) const { return find(name).cpu; }
    // The same two in seconds, whatever the benchmark's unit.
    double realSeconds(const std::string& name) const {
        const Times t = find(name);
        return t.real / t.unitsPerSecond;
    }
    double cpuSeconds(const std::string& name) const {
        const Times t = find(name);
        return t.cpu / t.unitsPerSecond;
    }

private:
    struct Times {
        double real = 0.0;
        double cpu = 0.0;
        double unitsPerSecond = 1.0;
    };
    Times find(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? Times{} : it->second;
    }

    std::map<std::string, Times> times_;
};

}  // namespace qvbench
