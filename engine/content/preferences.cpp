// Preferences store: load, typed access, and the atomic save (temporary file, fsync, rename,
// fsync of the folder) that leaves either the old or the new record on disk, never a torn one.
#include "engine/content/preferences.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "engine/content/internal/json_text.h"
#include "engine/content/json_keys.h"
#include "engine/core/log.h"

namespace anvil {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Live stores, oldest first; the last is the current one.
std::vector<PreferencesStore*>& liveStores() {
    static std::vector<PreferencesStore*> live;
    return live;
}
constexpr int kFormatVersion = 1;

std::string errnoText() {
    return std::strerror(errno);
}

json floatToJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    return double(f);
}

// True when `j` is an integer within [lo, hi], compared whole (2^64 - 1 does not wrap to -1).
bool fitsIn(const json& j, std::int64_t lo, std::int64_t hi) {
    if (j.is_number_unsigned()) {
        const std::uint64_t u = j.get<std::uint64_t>();
        return hi >= 0 && u <= std::uint64_t(hi) && (lo <= 0 || u >= std::uint64_t(lo));
    }
    return j.is_number_integer() && j.get<std::int64_t>() >= lo && j.get<std::int64_t>() <= hi;
}

// A value as a message quotes it: scalars as written, anything else by kind.
std::string describe(const json& j) {
    if (j.is_binary()) return detail::outOfRangeNumberText(j);
    if (j.is_primitive() && (!j.is_string() || j.get_ref<const std::string&>().size() <= 40))
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    return j.is_array() ? "(a list)" : j.is_object() ? "(an object)" : "(a long string)";
}

bool floatFromJson(const json& j, float& out) {
    if (j.is_number()) {
        // Infinity is written "inf"; a number beyond a float's range is a damaged entry.
        const double d = j.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
        out = float(d);
        return true;
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan")
            out = std::numeric_limits<float>::quiet_NaN();
        else if (s == "inf")
            out = std::numeric_limits<float>::infinity();
        else if (s == "-inf")
            out = -std::numeric_limits<float>::infinity();
        else
            return false;
        return true;
    }
    return false;
}

// Writes all of `data` to `fd`, retrying short writes.
bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}
}  // namespace

PreferencesError::PreferencesError(fs::path file, std::string reason)
    : std::runtime_error("could not save preferences to " + file.string() + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

fs::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "craftstrike";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share/craftstrike";
    return fs::path(".craftstrike");
}

PreferencesStore::PreferencesStore(fs::path dataDir)
    : dataDir_(std::move(dataDir)), file_(dataDir_ / kFileName) {
    load();
    checkWritable();
    liveStores().push_back(this);
}

PreferencesStore::~PreferencesStore() {
    // The last background save still reaches the disk; a failure is said, since nobody is left
    // to be told.
    if (writer_.joinable()) {
        try {
            flushBackgroundSaves();
        } catch (const PreferencesError& e) {
            Log::error(e.what());
        }
        {
            std::lock_guard lock(queueMutex_);
            stopWriter_ = true;
        }
        queueChanged_.notify_all();
        writer_.join();
    }
    auto& live = liveStores();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

PreferencesStore& PreferencesStore::current() {
    PreferencesStore* store = currentOrNull();
    if (!store) throw std::logic_error("no preferences store is open");
    return *store;
}
PreferencesStore* PreferencesStore::currentOrNull() {
    return liveStores().empty() ? nullptr : liveStores().back();
}

void PreferencesStore::load() {
    std::error_code ec;
    // The folder first: a data path that is a file, or a folder that cannot be searched, is
    // said once with its reason, and saving stops rather than failing at every save.
    fs::file_status dir = fs::status(dataDir_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return disableSaving("the data folder " + dataDir_.string() + " cannot be opened: " + ec.message());
    }
    if (fs::exists(dir) && !fs::is_directory(dir))
        return disableSaving("the data folder " + dataDir_.string() + " is a file, not a folder");
    fs::file_status link = fs::symlink_status(file_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return disableSaving("cannot look for " + file_.string() + ": " + ec.message());
    if (!fs::exists(link)) return;
    fs::file_status target = fs::status(file_, ec);
    if (fs::is_symlink(link) && (ec || !fs::exists(target))) {
        std::error_code rl;
        fs::path to = fs::read_symlink(file_, rl);
        return quarantine(ec && ec != std::errc::no_such_file_or_directory
                              ? "it is a link that cannot be followed (" + ec.message() + ")"
                              : "it is a link to " + to.string() + ", which does not exist");
    }
    if (!fs::is_regular_file(target)) return quarantine("it is not a regular file");
    std::ifstream in(file_, std::ios::binary);
    if (!in) return quarantine("it cannot be read (" + errnoText() + ")");
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return quarantine("it cannot be read (" + errnoText() + ")");
    const std::string text = buffer.str();
    json doc;
    detail::JsonTextError why;
    if (!detail::parseJsonText(text, doc, why)) return quarantine("it is not valid JSON: " + why.text());
    if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object())
        return quarantine("it has no \"entries\" object");
    if (doc.contains("version") && !fitsIn(doc["version"], 1, kFormatVersion))
        return quarantine("its version " + describe(doc["version"]) + " is not one this build reads");
    // The JSON library keeps the last of two equal keys; the file is used, and the repeat is said.
    for (const std::string& key : duplicateJsonKeys(text))
        Log::warning("preferences " + file_.string() + " give the key \"" + key +
                     "\" more than once; the last one is used");
    std::map<std::string, Value, std::less<>> loaded;
    for (auto& [key, entry] : doc["entries"].items()) {
        if (!entry.is_object() || entry.size() != 1)
            return quarantine("entry \"" + key + "\" is not a single typed value");
        auto first = entry.begin();
        const std::string& type = first.key();
        const json& v = first.value();
        if (type == "int" &&
            fitsIn(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())) {
            loaded[key] = std::int32_t(v.get<std::int64_t>());
        } else if (float f; type == "float" && floatFromJson(v, f)) {
            loaded[key] = f;
        } else if (type == "string" && v.is_string()) {
            loaded[key] = v.get<std::string>();
        } else {
            return quarantine("entry \"" + key + "\" has a bad " + type + " value " + describe(v));
        }
    }
    entries_ = std::move(loaded);
}

std::optional<PreferencesStore::EntryType> PreferencesStore::typeOf(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return EntryType(it->second.index());
}

void PreferencesStore::refuseFile(const std::string& reason) {
    // What is on disk is what was read: a save still on its way lands first, then the file goes.
    try {
        flushBackgroundSaves();
    } catch (const PreferencesError& e) {
        Log::error(e.what());
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file_, ec))) quarantine(reason);
    if (!saveRefusal_.empty()) return;  // it could not be moved aside: it is left, and not replaced
    entries_.clear();
    dirty_ = false;
}

void PreferencesStore::quarantine(const std::string& reason) {
    fs::path aside = file_;
    aside += ".corrupt-" + timestamp();
    std::error_code ec;
    for (int i = 1; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++i) {
        aside = file_;
        aside += ".corrupt-" + timestamp() + "-" + std::to_string(i);
    }
    fs::rename(file_, aside, ec);
    if (ec) {
        // It stays where it is, and no save may replace it: the player's record may still be in it.
        return disableSaving("preferences " + file_.string() + " cannot be used (" + reason +
                             ") and could not be moved aside (" + ec.message() + "); it is left as it is");
    }
    quarantined_ = aside;
    Log::error("preferences " + file_.string() + " are corrupt (" + reason + "); kept as " + aside.string() +
               ", starting from defaults");
}

void PreferencesStore::disableSaving(const std::string& reason) {
    if (!saveRefusal_.empty()) return;
    saveRefusal_ = reason;
    Log::error(reason + (entries_.empty() ? "; the game plays on from defaults without saving"
                                          : "; the game plays on without saving"));
}

void PreferencesStore::checkWritable() {
    if (!saveRefusal_.empty()) return;
    std::error_code ec;
    fs::create_directories(dataDir_, ec);
    if (ec)
        return disableSaving("the data folder " + dataDir_.string() + " cannot be created: " + ec.message());
    // Earlier runs that stopped mid-save leave their temporary files; a live process's are kept.
    for (auto it = fs::directory_iterator(dataDir_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string prefix = std::string(kFileName) + ".tmp";
        if (name.rfind(prefix, 0) != 0) continue;
        long pid = 0;
        if (name.size() > prefix.size() + 1 && name[prefix.size()] == '-')
            pid = std::strtol(name.c_str() + prefix.size() + 1, nullptr, 10);
        if (pid > 0 && (pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno == EPERM)) continue;
        std::error_code rm;
        fs::remove(it->path(), rm);
    }
    // The only sure test of a folder's permissions is to write in it.
    fs::path probe = tempPath();
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return disableSaving("the data folder " + dataDir_.string() + " cannot be written: " + errnoText());
    ::close(fd);
    ::unlink(probe.c_str());
}

fs::path PreferencesStore::tempPath() {
    // One name per process and save: two copies of the game saving at once never share a file.
    static std::atomic<unsigned> counter{0};
    fs::path temp = file_;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return temp;
}

std::int32_t PreferencesStore::getInt(std::string_view key, std::int32_t def) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const auto* v = std::get_if<std::int32_t>(&it->second);
    return v ? *v : def;
}

float PreferencesStore::getFloat(std::string_view key, float def) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const auto* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string PreferencesStore::getString(std::string_view key, std::string_view def) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::string(def);
    const auto* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(def);
}

void PreferencesStore::setInt(std::string_view key, std::int32_t value) {
    entries_.insert_or_assign(std::string(key), value);
    dirty_ = true;
}
void PreferencesStore::setFloat(std::string_view key, float value) {
    entries_.insert_or_assign(std::string(key), value);
    dirty_ = true;
}
void PreferencesStore::setString(std::string_view key, std::string_view value) {
    entries_.insert_or_assign(std::string(key), std::string(value));
    dirty_ = true;
}
bool PreferencesStore::hasKey(std::string_view key) const {
    return entries_.find(key) != entries_.end();
}
void PreferencesStore::deleteKey(std::string_view key) {
    if (auto it = entries_.find(key); it != entries_.end()) {
        entries_.erase(it);
        dirty_ = true;
    }
}
void PreferencesStore::deleteAll() {
    if (!entries_.empty()) dirty_ = true;
    entries_.clear();
}

std::string PreferencesStore::serialize() const {
    json entries = json::object();
    for (auto& [key, value] : entries_) {
        if (auto* i = std::get_if<std::int32_t>(&value))
            entries[key] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&value))
            entries[key] = {{"float", floatToJson(*f)}};
        else
            entries[key] = {{"string", std::get<std::string>(value)}};
    }
    // Invalid UTF-8 in a string is replaced rather than failing the whole save.
    return json{{"version", kFormatVersion}, {"entries", std::move(entries)}}.dump(
               2, ' ', false, json::error_handler_t::replace) +
           "\n";
}

void PreferencesStore::save() {
    const std::string text = serialize();
    // Refused at start (said once then): the game plays on without saving.
    if (!saveRefusal_.empty()) return;
    flushBackgroundSaves();
    writeFile(text);
    dirty_ = false;
}

void PreferencesStore::saveInBackground() {
    if (!saveRefusal_.empty()) return;
    std::string text = serialize();
    {
        std::lock_guard lock(queueMutex_);
        queued_ = std::move(text);
        if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    }
    queueChanged_.notify_all();
    dirty_ = false;
    throwBackgroundFailure();
}

void PreferencesStore::flushBackgroundSaves() {
    {
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait(lock, [&] { return !queued_ && !writing_; });
    }
    throwBackgroundFailure();
}

void PreferencesStore::throwBackgroundFailure() {
    std::optional<std::string> reason;
    {
        std::lock_guard lock(queueMutex_);
        reason.swap(backgroundFailure_);
    }
    if (reason) throw PreferencesError(file_, *reason);
}

void PreferencesStore::writerLoop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [&] { return queued_ || stopWriter_; });
        if (!queued_) return;  // stopping, nothing left to write
        std::string text = std::move(*queued_);
        queued_.reset();
        writing_ = true;
        lock.unlock();
        std::optional<std::string> failure;
        try {
            writeFile(text);
        } catch (const PreferencesError& e) {
            failure = e.reason();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        writing_ = false;
        if (failure) backgroundFailure_ = std::move(failure);
        queueChanged_.notify_all();
    }
}

void PreferencesStore::writeFile(const std::string& text) {
    std::lock_guard writing(writeMutex_);
    std::error_code ec;
    fs::create_directories(dataDir_, ec);
    if (ec)
        throw PreferencesError(file_, "cannot create the folder " + dataDir_.string() + ": " + ec.message());

    const fs::path temp = tempPath();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw PreferencesError(file_, "cannot create " + temp.string() + ": " + errnoText());
    auto fail = [&](const std::string& reason) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw PreferencesError(file_, reason);
    };
    // A probe that throws leaves the disk as a crash at that point would (the temporary file stays).
    auto probe = [&](std::string_view step) {
        if (!probe_) return;
        try {
            probe_(step, temp);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            throw;
        }
    };
    if (!writeAll(fd, text)) fail("cannot write " + temp.string() + ": " + errnoText());
    probe("written");
    if (::fsync(fd) != 0) fail("cannot flush " + temp.string() + ": " + errnoText());
    probe("flushed");
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail("cannot close " + temp.string() + ": " + errnoText());
    probe("renaming");
    if (::rename(temp.c_str(), file_.c_str()) != 0) fail("cannot replace the file: " + errnoText());
    // The rename itself reaches the disk only once the folder is flushed.
    if (int dir = ::open(dataDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace anvil
