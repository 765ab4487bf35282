#include <nlohmann/json.hpp>

#include "services/internal/documents.h"
#include "services/service_documents.h"
#include "services/service_event.h"

namespace Korvel::detail {

using nlohmann::json;

namespace {
std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

// Which events of a batch a collector's 400 names as refused (indices into the batch), from
// Amplitude's report (events_with_invalid_fields, events_with_missing_fields, silenced_events) or
// GameAnalytics' list of refused events (each with the event it refused, or its index). Empty
// when the answer names none.
std::set<std::size_t> RefusedEvents(unsigned aService, const std::string& aAnswer, const std::string& aSent,
                                    std::size_t aCount) {
    std::set<std::size_t> out;
    json answer;
    std::string why;
    if (!ParseDocument(aAnswer, answer, why)) return out;
    auto index = [&](const json& v) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() < aCount)
            out.insert(std::size_t(v.get<std::uint64_t>()));
    };
    if (aService == kTargetAmplitude && answer.is_object()) {
        for (const char* key : {"events_with_invalid_fields", "events_with_missing_fields"})
            if (auto it = answer.find(key); it != answer.end() && it->is_object())
                for (const json& list : *it)
                    if (list.is_array())
                        for (const json& v : list) index(v);
        if (auto it = answer.find("silenced_events"); it != answer.end() && it->is_array())
            for (const json& v : *it) index(v);
    } else if (aService == kTargetGameAnalytics && answer.is_array()) {
        json sent;
        if (!ParseDocument(aSent, sent, why) || !sent.is_array()) sent = json::array();
        for (const json& entry : answer) {
            if (!entry.is_object()) continue;
            for (const char* key : {"index", "event"}) {
                auto it = entry.find(key);
                if (it == entry.end()) continue;
                if (it->is_number_unsigned()) index(*it);
                if (it->is_object())
                    for (std::size_t k = 0; k < sent.size() && k < aCount; ++k)
                        if (sent[k] == *it) out.insert(k);
            }
        }
    }
    return out;
}

bool AmplitudeSaysThrottled(const std::string& aAnswer) {
    json answer;
    std::string why;
    if (!ParseDocument(aAnswer, answer, why) || !answer.is_object()) return false;
    for (const char* key : {"throttled_devices", "throttled_users", "throttled_events",
                            "exceeded_daily_quota_devices", "exceeded_daily_quota_users"})
        if (auto it = answer.find(key); it != answer.end() && !it->empty()) return true;
    return false;
}

InitAnswer ReadInitAnswer(const std::string& aAnswer) {
    InitAnswer a;
    json j;
    std::string why;
    if (!ParseDocument(aAnswer, j, why) || !j.is_object()) return a;
    if (auto it = j.find("enabled"); it != j.end() && it->is_boolean()) a.enabled = it->get<bool>();
    if (auto it = j.find("server_ts"); it != j.end() && it->is_number_integer()) {
        // A server time before 2001 or past 2100 is not one.
        const bool fits = !it->is_number_unsigned() || it->get<std::uint64_t>() < (1ull << 40);
        const std::int64_t ts = fits ? it->get<std::int64_t>() : 0;
        if (ts > 1000000000 && ts < 4102444800) a.serverTs = ts;
    }
    return a;
}

bool ReadDeviceState(const std::string& aText, std::string& aDeviceId, std::int64_t& aSessions,
                     std::string& aWhy) {
    json j;
    if (!ParseDocument(aText, j, aWhy)) return false;
    auto id = j.is_object() ? j.find("deviceId") : j.end();
    if (!j.is_object() || id == j.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > 64) {
        aWhy = "no device id";
        return false;
    }
    aDeviceId = id->get<std::string>();
    aSessions = 0;
    if (auto it = j.find("sessionNum"); it != j.end() && it->is_number_integer() && !it->is_number_unsigned())
        aSessions = it->get<std::int64_t>();
    else if (it != j.end() && it->is_number_unsigned() && it->get<std::uint64_t>() < (1ull << 40))
        aSessions = static_cast<std::int64_t>(it->get<std::uint64_t>());
    if (aSessions < 0 || aSessions > (std::int64_t(1) << 40)) aSessions = 0;
    return true;
}

bool ReadRemoteValues(const std::string& aText, RemoteValues& aOut, std::string& aWhy) {
    aOut = RemoteValues();
    json j;
    if (!ParseDocument(aText, j, aWhy)) return false;
    if (!j.is_object()) {
        aWhy = "not a JSON object";
        return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        aOut.values[it.key()] = it->is_string() ? it->get<std::string>() : Dump(*it);
        aOut.kinds[it.key()] = it->is_string()           ? "string"
                               : it->is_number_integer() ? "integer"
                               : it->is_number()         ? "number"
                               : it->is_boolean()        ? "boolean"
                               : it->is_null()           ? "null"
                               : it->is_array()          ? "array"
                                                         : "object";
    }
    aOut.content = Dump(j);
    return true;
}

}  // namespace Korvel::detail
