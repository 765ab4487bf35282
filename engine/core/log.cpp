// The log's sinks: stderr, files and in-memory captures.
#include "engine/core/log.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace anvil {

namespace {
// Passes each message that reaches the minimum level to the sinks in one shared list, in the order
// they were added. The list and level live in a single state built on first use, starting with a
// stderr sink. ScopedLogCapture works by swapping that list and putting it back, so code under
// test logs as usual.
struct LogState {
    std::vector<std::shared_ptr<LogSink>> sinks{std::make_shared<StderrSink>()};
    LogLevel minimum = LogLevel::Info;
};
LogState& state() {
    static LogState s;
    return s;
}
}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
        case LogLevel::Assert:
            return "assert";
    }
    return "?";
}

void Log::write(LogLevel level, std::string_view message) {
    auto& s = state();
    if (level < s.minimum) return;
    // The copy also shares ownership, so a sink that removes itself stays alive until the loop
    // ends; one added meanwhile gets its first message on the next write.
    auto sinks = s.sinks;  // a sink may change the list
    for (auto& sink : sinks) sink->write(level, message);
}

void Log::addSink(std::shared_ptr<LogSink> sink) {
    state().sinks.push_back(std::move(sink));
}
void Log::removeSink(const std::shared_ptr<LogSink>& sink) {
    // Compares pointers, not contents: every entry for this sink goes, and an unknown sink changes
    // nothing.
    std::erase(state().sinks, sink);
}
void Log::resetSinks() {
    state().sinks = {std::make_shared<StderrSink>()};
}
void Log::setMinimumLevel(LogLevel level) {
    state().minimum = level;
}

// The precision in "%.*s" bounds the message, because a string_view need not end in a null
// character.
void StderrSink::write(LogLevel level, std::string_view message) {
    if (level == LogLevel::Info)
        std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    else
        std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level).data(), int(message.size()), message.data());
}

struct FileSink::Impl {
    std::ofstream out;
};

FileSink::FileSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->out.open(path, std::ios::app);
    if (!impl_->out) throw std::runtime_error("cannot open log file " + path);
}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
FileSink::~FileSink() = default;
void FileSink::write(LogLevel level, std::string_view message) {
    impl_->out << '[' << logLevelName(level) << "] " << message << '\n';
    // Flushing each line hands it to the system at once, so it is not left in the stream's buffer
    // if the process crashes.
    impl_->out.flush();
}

bool CaptureSink::contains(std::string_view fragment) const {
    for (auto& l : lines)
        if (l.text.find(fragment) != std::string::npos) return true;
    return false;
}
bool CaptureSink::contains(LogLevel level, std::string_view fragment) const {
    for (auto& l : lines)
        if (l.level == level && l.text.find(fragment) != std::string::npos) return true;
    return false;
}
std::size_t CaptureSink::count(LogLevel level) const {
    std::size_t n = 0;
    for (auto& l : lines) n += l.level == level ? 1 : 0;
    return n;
}

ScopedLogCapture::ScopedLogCapture(bool keepStderr) : sink_(std::make_shared<CaptureSink>()) {
    saved_ = state().sinks;
    // Clears file sinks and others as well as stderr; with keepStderr, all existing sinks stay.
    if (!keepStderr) state().sinks.clear();
    state().sinks.push_back(sink_);
}
ScopedLogCapture::~ScopedLogCapture() {
    // Restores the whole list, dropping sinks added during the scope, so nested captures must end
    // in reverse order. The minimum level is not restored.
    state().sinks = saved_;
}

}  // namespace anvil
