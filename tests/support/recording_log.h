#pragma once
// A log that keeps every line it is given, for tests that check what was
// logged.

#include <string>
#include <utility>
#include <vector>

#include "slib/log.h"

namespace qvtest {

class RecordingLog : public slib::Log {
public:
    void log(const std::string& message, bool isError) override {
        lines.emplace_back(message, isError);
    }
    std::vector<std::pair<std::string, bool>> lines;  // message, isError
};

}  // namespace qvtest
