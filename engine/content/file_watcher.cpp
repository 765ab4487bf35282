// FileWatcher: inotify on Linux, a scan of sizes and time stamps elsewhere.
#include "engine/content/file_watcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace anvil {

namespace fs = std::filesystem;

std::unique_ptr<FileWatcher> FileWatcher::open(const fs::path& root, Mode mode, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        if (error) *error = "'" + root.string() + "' is not a folder";
        return nullptr;
    }
    std::unique_ptr<FileWatcher> w(new FileWatcher(root));
#ifdef __linux__
    if (mode != Mode::Polling) {
        w->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (w->fd_ >= 0) {
            w->watchTree(root);
            if (!w->dirs_.empty()) return w;
            ::close(w->fd_);
            w->fd_ = -1;
        }
        if (mode == Mode::Kernel) {
            if (error) *error = std::string("inotify is not available: ") + std::strerror(errno);
            return nullptr;
        }
    }
#else
    if (mode == Mode::Kernel) {
        if (error) *error = "inotify is not available on this system";
        return nullptr;
    }
#endif
    w->scan(w->seen_);
    return w;
}

FileWatcher::~FileWatcher() {
#ifdef __linux__
    if (fd_ >= 0) ::close(fd_);
#endif
}

void FileWatcher::watchTree(const fs::path& dir) {
#ifdef __linux__
    const std::uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
    int wd = inotify_add_watch(fd_, dir.c_str(), mask);
    if (wd < 0) return;
    dirs_[wd] = dir;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (std::error_code d; it->is_directory(d) && !it->is_symlink(d)) watchTree(it->path());
#else
    (void)dir;
#endif
}

void FileWatcher::scan(std::map<std::string, std::pair<std::uintmax_t, long long>>& into) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        const auto size = it->file_size(e);
        const auto stamp = it->last_write_time(e).time_since_epoch().count();
        into[it->path().lexically_relative(root_).generic_string()] = {size, (long long)stamp};
    }
}

std::vector<std::string> FileWatcher::changes() {
    std::set<std::string> out;
#ifdef __linux__
    if (fd_ >= 0) {
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += ssize_t(sizeof(inotify_event) + ev->len);
                auto dir = dirs_.find(ev->wd);
                if (dir == dirs_.end()) continue;
                if (ev->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                    dirs_.erase(dir);
                    continue;
                }
                if (ev->len == 0) continue;
                const fs::path p = dir->second / ev->name;
                if (ev->mask & IN_ISDIR) {
                    // A folder made (or moved in) later: watch it, and report what it already holds.
                    if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                        watchTree(p);
                        std::error_code ec;
                        for (auto it = fs::recursive_directory_iterator(p, ec);
                             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                            if (std::error_code e; it->is_regular_file(e))
                                out.insert(it->path().lexically_relative(root_).generic_string());
                    }
                    continue;
                }
                out.insert(p.lexically_relative(root_).generic_string());
            }
        }
        return {out.begin(), out.end()};
    }
#endif
    std::map<std::string, std::pair<std::uintmax_t, long long>> now;
    scan(now);
    for (auto& [path, stamp] : now)
        if (auto it = seen_.find(path); it == seen_.end() || it->second != stamp) out.insert(path);
    for (auto& [path, stamp] : seen_)
        if (!now.count(path)) out.insert(path);
    seen_ = std::move(now);
    return {out.begin(), out.end()};
}

}  // namespace anvil
