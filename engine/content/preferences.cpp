// Preferences store: load, typed access, and the atomic save (temporary file, fsync, rename,
// fsync of the folder) that leaves either the old or the new record on disk, never a torn one.
#include "engine/content/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

std::string errnoText() { return std::strerror(errno); }

json floatToJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    return double(f);
}

bool floatFromJson(const json& j, float& out) {
    if (j.is_number()) {
        out = float(j.get<double>());
        return true;
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") out = std::numeric_limits<float>::quiet_NaN();
        else if (s == "inf") out = std::numeric_limits<float>::infinity();
        else if (s == "-inf") out = -std::numeric_limits<float>::infinity();
        else return false;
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
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/craftstrike";
    return fs::path(".craftstrike");
}

PreferencesStore::PreferencesStore(fs::path dataDir)
    : dataDir_(std::move(dataDir)), file_(dataDir_ / kFileName) {
    load();
    liveStores().push_back(this);
}

PreferencesStore::~PreferencesStore() {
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
    if (!fs::exists(file_, ec)) return;
    if (!fs::is_regular_file(file_, ec)) {
        Log::error("preferences " + file_.string() + " is not a regular file; starting from defaults");
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        Log::error("cannot read preferences " + file_.string() + ": " + errnoText() + "; starting from defaults");
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) return quarantine("it is not valid JSON");
    if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object())
        return quarantine("it has no \"entries\" object");
    if (doc.contains("version") && (!doc["version"].is_number_integer() || doc["version"].get<int>() > kFormatVersion))
        return quarantine("its version is not one this build reads");
    std::map<std::string, Value, std::less<>> loaded;
    for (auto& [key, entry] : doc["entries"].items()) {
        if (!entry.is_object() || entry.size() != 1)
            return quarantine("entry \"" + key + "\" is not a single typed value");
        auto first = entry.begin();
        const std::string& type = first.key();
        const json& v = first.value();
        // Unsigned numbers are compared as such: 2^64 - 1 must not wrap to -1.
        const bool fits =
            v.is_number_unsigned()
                ? v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
                : v.is_number_integer() &&
                      v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                      v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (type == "int" && fits) {
            loaded[key] = std::int32_t(v.get<std::int64_t>());
        } else if (float f; type == "float" && floatFromJson(v, f)) {
            loaded[key] = f;
        } else if (type == "string" && v.is_string()) {
            loaded[key] = v.get<std::string>();
        } else {
            return quarantine("entry \"" + key + "\" has a bad " + type + " value");
        }
    }
    entries_ = std::move(loaded);
}

void PreferencesStore::quarantine(const std::string& reason) {
    fs::path aside = file_;
    aside += ".corrupt-" + timestamp();
    std::error_code ec;
    for (int i = 1; fs::exists(aside, ec); ++i) {
        aside = file_;
        aside += ".corrupt-" + timestamp() + "-" + std::to_string(i);
    }
    fs::rename(file_, aside, ec);
    if (ec) {
        Log::error("preferences " + file_.string() + " are corrupt (" + reason + ") and could not be moved aside (" +
                   ec.message() + "); starting from defaults");
        return;
    }
    quarantined_ = aside;
    Log::error("preferences " + file_.string() + " are corrupt (" + reason + "); kept as " + aside.string() +
               ", starting from defaults");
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
bool PreferencesStore::hasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }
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

void PreferencesStore::save() {
    json entries = json::object();
    for (auto& [key, value] : entries_) {
        if (auto* i = std::get_if<std::int32_t>(&value)) entries[key] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&value)) entries[key] = {{"float", floatToJson(*f)}};
        else entries[key] = {{"string", std::get<std::string>(value)}};
    }
    // Invalid UTF-8 in a string is replaced rather than failing the whole save.
    const std::string text =
        json{{"version", kFormatVersion}, {"entries", std::move(entries)}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    std::error_code ec;
    fs::create_directories(dataDir_, ec);
    if (ec) throw PreferencesError(file_, "cannot create the folder " + dataDir_.string() + ": " + ec.message());

    fs::path temp = file_;
    temp += ".tmp";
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
    dirty_ = false;
}

}  // namespace anvil
