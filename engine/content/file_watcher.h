// FileWatcher: reports which files under a folder changed since the last look. On Linux it asks
// the kernel (inotify: every folder of the tree is watched, folders made later are added as they
// appear); elsewhere, or when inotify cannot be had, it compares each file's size and time stamp
// on every look. It never blocks and never sleeps: the caller looks once a frame.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace anvil {

class FileWatcher {
public:
    enum class Mode { Auto, Kernel, Polling };
    // Fails (null, `error` set) when the folder cannot be read or, asked for Kernel, inotify is
    // not there.
    static std::unique_ptr<FileWatcher> open(const std::filesystem::path& root, Mode mode,
                                             std::string* error);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Files (paths relative to the root, with '/') created, written, renamed or deleted since the
    // last call, each once, sorted.
    std::vector<std::string> changes();
    bool kernel() const { return fd_ >= 0; }
    const std::filesystem::path& root() const { return root_; }

private:
    explicit FileWatcher(std::filesystem::path root) : root_(std::move(root)) {}
    void watchTree(const std::filesystem::path& dir);
    void scan(std::map<std::string, std::pair<std::uintmax_t, long long>>& into) const;

    std::filesystem::path root_;
    int fd_ = -1;
    std::map<int, std::filesystem::path> dirs_;                         // inotify watch → folder
    std::map<std::string, std::pair<std::uintmax_t, long long>> seen_;  // polling: size, time stamp
};

}  // namespace anvil
