// Engine log: information, warnings, errors and assertions, sent to any number of sinks
// (stderr, a file, an in-memory capture for tests). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace anvil {

enum class LogLevel { Info, Warning, Error, Assert };
std::string_view logLevelName(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view message) = 0;
};

class Log {
public:
    static void info(std::string_view message) { write(LogLevel::Info, message); }
    static void warning(std::string_view message) { write(LogLevel::Warning, message); }
    static void error(std::string_view message) { write(LogLevel::Error, message); }
    // Logs at Assert level when the condition is false; never aborts (the game goes on).
    static void assertion(bool condition, std::string_view message) {
        if (!condition) write(LogLevel::Assert, message);
    }
    static void write(LogLevel level, std::string_view message);

    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    // Replaces every sink with the stderr sink (the default at start-up).
    static void resetSinks();
    static void setMinimumLevel(LogLevel level);
};

class StderrSink : public LogSink {
public:
    void write(LogLevel level, std::string_view message) override;
};

class FileSink : public LogSink {
public:
    explicit FileSink(const std::string& path);  // appends; throws std::runtime_error when it cannot open
    ~FileSink() override;
    void write(LogLevel level, std::string_view message) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps every line in memory; tests install one to read what was logged.
class CaptureSink : public LogSink {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    void write(LogLevel level, std::string_view message) override {
        lines.push_back({level, std::string(message)});
    }
    bool contains(std::string_view fragment) const;
    bool contains(LogLevel level, std::string_view fragment) const;
    std::size_t count(LogLevel level) const;
    std::vector<Line> lines;
};

// Installs a capture sink for the scope of a test; optionally silences stderr meanwhile.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(bool keepStderr = false);
    ~ScopedLogCapture();
    CaptureSink& sink() { return *sink_; }
    const CaptureSink* operator->() const { return sink_.get(); }

private:
    std::shared_ptr<CaptureSink> sink_;
    std::vector<std::shared_ptr<LogSink>> saved_;
};

}  // namespace anvil
