#include "services/service_event.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "services/internal/documents.h"

namespace Korvel {

using nlohmann::json;

namespace {

json PairsToJson(const ServiceProperties& aPairs) {
    json a = json::array();
    for (const auto& [k, v] : aPairs) a.push_back(json::array({k, v}));
    return a;
}

bool PairsFromJson(const json& aJson, ServiceProperties& aOut) {
    if (!aJson.is_array()) return false;
    for (const json& p : aJson) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string()) return false;
        aOut.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    }
    return true;
}

}  // namespace

std::string EncodeServiceEvent(const ServiceEvent& e) {
    json j = {{"k", static_cast<int>(e.kind)},
              {"n", e.name},
              {"p", PairsToJson(e.properties)},
              {"di", e.designId},
              {"i", e.insertId},
              {"t", e.timeMs},
              {"s", e.sessionId},
              {"gs", e.gaSessionId},
              {"sn", e.sessionNum},
              {"d", json::array({e.dimensions[0], e.dimensions[1], e.dimensions[2]})},
              {"o", PairsToJson(e.setOnce)},
              {"l", e.lengthSeconds},
              {"g", e.targets}};
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool DecodeServiceEvent(std::string_view aRecord, ServiceEvent& e, std::string& aError) {
    e = ServiceEvent();
    json j;
    std::string why;
    if (!detail::ParseDocument(aRecord, j, why, 8) || !j.is_object()) {
        aError = "not a JSON object";
        return false;
    }
    auto need = [&](const char* aKey, auto aCheck) -> const json* {
        auto it = j.find(aKey);
        if (it == j.end() || !aCheck(*it)) {
            aError = std::string("field \"") + aKey + "\" missing or of the wrong type";
            return nullptr;
        }
        return &*it;
    };
    // Whole numbers that fit the fields: a record with a larger one is not one this program wrote.
    auto isInt = [](const json& v) {
        return v.is_number_integer() &&
               (!v.is_number_unsigned() || v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX));
    };
    auto isStr = [](const json& v) { return v.is_string(); };
    const json *k = need("k", isInt), *n = need("n", isStr), *i = need("i", isStr), *t = need("t", isInt);
    if (!k || !n || !i || !t) return false;
    const auto kind = k->get<long long>();
    if (kind < 0 || kind > 3) {
        aError = "unknown event kind " + std::to_string(kind);
        return false;
    }
    e.kind = static_cast<ServiceEvent::Kind>(kind);
    e.name = n->get<std::string>();
    e.insertId = i->get<std::string>();
    e.timeMs = t->get<std::int64_t>();
    if (e.insertId.empty()) {
        aError = "empty insert id";
        return false;
    }
    if (auto it = j.find("p"); it != j.end() && !PairsFromJson(*it, e.properties)) {
        aError = "properties are not a list of string pairs";
        return false;
    }
    if (auto it = j.find("o"); it != j.end() && !PairsFromJson(*it, e.setOnce)) {
        aError = "set-once properties are not a list of string pairs";
        return false;
    }
    if (auto it = j.find("di"); it != j.end() && it->is_string()) e.designId = it->get<std::string>();
    if (auto it = j.find("s"); it != j.end() && isInt(*it)) e.sessionId = it->get<std::int64_t>();
    if (auto it = j.find("gs"); it != j.end() && it->is_string()) e.gaSessionId = it->get<std::string>();
    if (auto it = j.find("sn"); it != j.end() && isInt(*it)) e.sessionNum = it->get<std::int64_t>();
    if (auto it = j.find("l"); it != j.end() && it->is_number()) e.lengthSeconds = it->get<double>();
    if (auto it = j.find("g"); it != j.end() && it->is_number_unsigned())
        e.targets = unsigned(it->get<std::uint64_t>() & kTargetAll);
    if (auto it = j.find("d"); it != j.end() && it->is_array()) {
        for (std::size_t d = 0; d < 3 && d < it->size(); ++d)
            if ((*it)[d].is_string()) e.dimensions[d] = (*it)[d].get<std::string>();
    }
    return true;
}

std::string DesignEventId(const std::string& aName, const ServiceProperties* aProperties,
                          std::string& aProblem) {
    aProblem.clear();
    std::vector<std::string> parts{aName};
    if (aProperties)
        for (const auto& [k, v] : *aProperties) parts.push_back(k + v);
    // An empty list once gave "name:", whose empty part the collector refuses.
    if (aProperties && aProperties->empty()) aProblem = "an empty part (no properties)";
    auto allowed = [](unsigned char c) {
        return std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' || c == ')' ||
               c == '!' || c == '?';
    };
    std::string id;
    int kept = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::string part = parts[p];
        if (part.empty()) {
            if (aProblem.empty()) aProblem = p == 0 ? "an empty name" : "an empty part";
            continue;
        }
        if (kept == 5) {
            if (aProblem.empty()) aProblem = "more than 5 parts";
            break;
        }
        for (char& c : part)
            if (!allowed(static_cast<unsigned char>(c))) {
                if (aProblem.empty()) aProblem = "characters other than letters, digits, space and -_.()!?";
                c = '_';
            }
        if (part.size() > 64) {
            if (aProblem.empty()) aProblem = "a part longer than 64 characters";
            part.resize(64);
        }
        if (kept++) id += ':';
        id += part;
    }
    if (id.empty()) id = "unnamed";
    return id;
}

std::string RandomUuid() {
    // One generator per thread, seeded from the system once: the game's own seeded random source
    // stays untouched, so replays with --seed are not disturbed by analytics.
    thread_local std::mt19937_64 gen{(std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
    const std::uint64_t a = gen(), b = gen();
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xffff), unsigned(a & 0x0fff), unsigned(((b >> 48) & 0x3fff) | 0x8000),
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return buf;
}

}  // namespace Korvel
