// Counts the failures a run logs: errors (content that failed to load, hooks and routines that
// threw, anything else the game reports as an error) and assertions (content that could not be
// created, a missing object the game relies on). Counting at the log keeps the headless run's
// exit status true as the game grows, whoever logs.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "engine/core/log.h"

namespace app {

class ErrorCounter : public anvil::LogSink {
public:
    void write(anvil::LogLevel level, std::string_view) override {
        if (level == anvil::LogLevel::Error) ++errors;
        if (level == anvil::LogLevel::Assert) ++asserts;
    }
    std::size_t failures() const { return errors + asserts; }
    std::atomic<std::size_t> errors = 0;  // worker threads log too
    std::atomic<std::size_t> asserts = 0;
};

}  // namespace app
