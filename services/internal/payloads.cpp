#include "services/internal/payloads.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "services/internal/documents.h"
#include "services/service_documents.h"

namespace Korvel::detail {

using nlohmann::json;

namespace {

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// GameAnalytics wants "<platform> <major>.<minor>.<patch>" with digits only.
std::string NumericPrefix(const std::string& aRelease) {
    std::string out;
    int dots = 0;
    for (char c : aRelease) {
        if (c >= '0' && c <= '9') {
            out += c;
        } else if (c == '.' && dots < 2 && !out.empty() && out.back() != '.') {
            out += c;
            ++dots;
        } else {
            break;
        }
    }
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out.empty() ? "0" : out;
}

}  // namespace

void ReadOsRelease(std::string_view aText, std::string& aName, std::string& aVersion) {
    std::string name, version;
    while (!aText.empty()) {
        const std::size_t end = aText.find('\n');
        std::string_view line = aText.substr(0, end);
        aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string clean;  // printable text only, and short: it goes into every event
        for (char c : value)
            if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f &&
                clean.size() < 40)
                clean += c;
        if (key == "NAME") name = clean.substr(0, clean.find(' '));  // "Debian GNU/Linux": "Debian"
        if (key == "VERSION_ID") version = clean;
    }
    if (!name.empty()) aName = name;
    if (!version.empty()) aVersion = version;
}

DeviceInfo CurrentDeviceInfo(std::string aDeviceId) {
    DeviceInfo d;
    d.deviceId = std::move(aDeviceId);
    utsname u{};
    d.kernel = uname(&u) == 0 ? NumericPrefix(u.release) : "0";
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text, why;
        if (ReadBoundedFile(file, 64 * 1024, text, why) == ReadStatus::Read) {
            ReadOsRelease(text, d.osName, d.osVersion);
            break;
        }
    }
    return d;
}

std::string AmplitudeBody(const std::string& aApiKey, const DeviceInfo& aDevice,
                          const std::vector<Outbox::Row>& aRows, std::size_t aBegin, std::size_t aEnd) {
    json events = json::array();
    for (std::size_t i = aBegin; i < aEnd; ++i) {
        const ServiceEvent& e = aRows[i].event;
        json ev = {{"event_type", e.kind == ServiceEvent::Kind::Identify ? std::string("$identify") : e.name},
                   {"device_id", aDevice.deviceId},
                   {"session_id", e.sessionId},
                   {"time", e.timeMs},
                   {"insert_id", e.insertId},
                   {"platform", "Linux"},
                   {"os_name", aDevice.osName},
                   {"os_version", aDevice.osVersion},
                   {"device_model", "Linux " + aDevice.kernel},
                   {"app_version", aDevice.appVersion}};
        json props = json::object();
        for (const auto& [k, v] : e.properties) props[k] = v;
        ev["event_properties"] = props;
        if (!e.setOnce.empty()) {
            json once = json::object();
            for (const auto& [k, v] : e.setOnce) once[k] = v;
            ev["user_properties"] = {{"$setOnce", once}};
        }
        events.push_back(std::move(ev));
    }
    return Dump({{"api_key", aApiKey}, {"events", std::move(events)}});
}

std::string GameAnalyticsBody(const DeviceInfo& aDevice, const std::vector<Outbox::Row>& aRows,
                              std::size_t aBegin, std::size_t aEnd, std::int64_t aServerOffsetSeconds) {
    json events = json::array();
    for (std::size_t i = aBegin; i < aEnd; ++i) {
        const ServiceEvent& e = aRows[i].event;
        json ev = {{"v", 2},
                   {"user_id", aDevice.deviceId},
                   {"client_ts", e.timeMs / 1000 + aServerOffsetSeconds},
                   {"sdk_version", "rest api v2"},
                   // GameAnalytics accepts only "<platform> <digits>" here; the distribution goes
                   // into the device field.
                   {"os_version", "linux " + NumericPrefix(aDevice.osVersion)},
                   {"manufacturer", "unknown"},
                   {"device", aDevice.osName + " " + aDevice.osVersion},
                   {"platform", "linux"},
                   {"session_id", e.gaSessionId},
                   {"session_num", e.sessionNum < 1 ? 1 : e.sessionNum},
                   {"build", aDevice.appVersion}};
        switch (e.kind) {
            case ServiceEvent::Kind::SessionStart:
                ev["category"] = "user";
                break;
            case ServiceEvent::Kind::SessionEnd:
                ev["category"] = "session_end";
                ev["length"] = static_cast<std::int64_t>(e.lengthSeconds);
                break;
            default:
                ev["category"] = "design";
                ev["event_id"] = e.designId.empty() ? e.name : e.designId;
                break;
        }
        static const char* kDims[3] = {"custom_01", "custom_02", "custom_03"};
        for (int d = 0; d < 3; ++d)
            if (!e.dimensions[d].empty()) ev[kDims[d]] = e.dimensions[d];
        events.push_back(std::move(ev));
    }
    return Dump(events);
}

std::string GameAnalyticsInitBody(const DeviceInfo& aDevice) {
    return Dump({{"platform", "linux"},
                 {"os_version", "linux " + NumericPrefix(aDevice.osVersion)},
                 {"sdk_version", "rest api v2"}});
}

}  // namespace Korvel::detail
