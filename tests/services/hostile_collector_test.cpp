// The services against failing and hostile collectors and documents, through the real sender: a
// loopback collector scripts each fault (a status, its headers, a body of any size, a stall after
// the headers, a reset, a redirect, nested documents), and each test checks that every event
// arrives exactly once where the fault allows it, that nothing is lost or leaked to the log, and
// that the game goes on. Back-off and the pauses collectors ask for run on a clock the test
// drives, so a 20 s Retry-After costs no real time.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "loopback_collector.h"
#include "services/remote_config.h"
#include "services/service_documents.h"
#include "services/service_event.h"
#include "services/services_settings.h"
#include "services_fixture.h"

using namespace Korvel;
using nlohmann::json;
using services_test::HttpReply;
using services_test::HttpRequest;
using services_test::LoopbackCollector;

namespace {

constexpr const char* kApiKey = "amp-KEY-0123456789";
constexpr const char* kGameKey = "gamekey42";
constexpr const char* kSecret = "sEcReT-9876543210";

bool WaitUntil(const std::function<bool()>& aCondition, double aSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(aSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (aCondition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return aCondition();
}

bool IsAmplitude(const HttpRequest& r) {
    return r.path == "/amp";
}
bool IsGameAnalyticsEvents(const HttpRequest& r) {
    return r.path == std::string("/ga/v2/") + kGameKey + "/events";
}

// The numbered events ("n") a request carries, for either service.
std::vector<std::string> Numbers(const HttpRequest& r) {
    std::vector<std::string> out;
    const json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return out;
    if (IsAmplitude(r)) {
        for (const json& e : body["events"])
            if (e["event_properties"].contains("n")) out.push_back(e["event_properties"]["n"]);
    } else if (IsGameAnalyticsEvents(r)) {
        for (const json& e : body) {
            const std::string id = e.value("event_id", "");
            if (const std::size_t p = id.find(":n"); p != std::string::npos) out.push_back(id.substr(p + 2));
        }
    }
    return out;
}

class Hostile : public services_test::ServicesTest {
protected:
    LoopbackCollector collector;
    std::atomic<double> clock{1000};

    void SetUp() override {
        ServicesTest::SetUp();
        Korvel::ServicesLaunch launch{dir, dir / "services.json", [this] { return clock.load(); }};
        Korvel::ServicesLaunch::Set(launch);
    }
    void Advance(double aSeconds) { clock = clock + aSeconds; }

    void Use(bool aAmplitude, bool aGameAnalytics, const std::string& aDelivery, bool aRemote = false) {
        json j = {{"delivery", json::parse(aDelivery)}};
        j["amplitude"] =
            aAmplitude ? json{{"apiKey", kApiKey}, {"url", collector.url() + "/amp"}} : json(false);
        j["gameAnalytics"] =
            aGameAnalytics
                ? json{{"gameKey", kGameKey}, {"secretKey", kSecret}, {"url", collector.url() + "/ga"}}
                : json(false);
        if (aRemote) j["remoteConfig"] = {{"url", collector.url() + "/rc"}};
        Settings(j.dump());
    }
    static void TrackNumbered(int aFrom, int aTo) {
        for (int i = aFrom; i < aTo; ++i)
            StatsWrapper::Track(TrackId::LevelStart, StatsWrapper::Properties{{"n", std::to_string(i)}});
    }
    // How many times each numbered event reached a service in requests it accepted (2xx).
    std::map<std::string, int> Arrivals(const std::function<bool(const HttpRequest&)>& aService,
                                        const std::set<int>& aAcceptedIndices) const {
        std::map<std::string, int> n;
        const std::vector<HttpRequest> rs = collector.requests();
        for (std::size_t i = 0; i < rs.size(); ++i)
            if (aService(rs[i]) && aAcceptedIndices.count(int(i)))
                for (const std::string& k : Numbers(rs[i])) ++n[k];
        return n;
    }
    static bool ExactlyOnce(const std::map<std::string, int>& aArrivals, int aCount) {
        if (aArrivals.size() != std::size_t(aCount)) return false;
        for (const auto& [k, times] : aArrivals)
            if (times != 1) return false;
        return true;
    }
};

// Records which requests the collector accepted, so duplicates are counted among deliveries only.
struct Accepted {
    std::mutex mutex;
    std::set<int> indices;
    void add(int i) {
        std::lock_guard lock(mutex);
        indices.insert(i);
    }
    std::set<int> get() {
        std::lock_guard lock(mutex);
        return indices;
    }
};

std::string Nested(int aDepth) {
    return std::string(std::size_t(aDepth), '[') + std::string(std::size_t(aDepth), ']');
}

}  // namespace

// 1. Nesting is bounded before anything walks a document: a remote answer, its cache, the
// settings, the device file and a collector's 400, each nested far too deep, are refused with a
// message and the game goes on (before, each ended in SIGSEGV).
TEST_F(Hostile, DeeplyNestedDocumentsAreRefusedWithoutACrash) {
    services_test::WriteFile(dir / "remote_config.json", "{\"a\":" + Nested(100000) + "}");
    services_test::WriteFile(dir / "services_device.json", "{\"deviceId\":" + Nested(100000) + "}");
    {
        anvil::ScopedLogCapture log;
        Start(false);  // no settings at all: the cache alone
        Step();
        ASSERT_TRUE(WaitUntil([&] {
            Step();
            return log->contains(anvil::LogLevel::Error, "nested deeper than");
        }));
        StatsWrapper::Shutdown();
        EXPECT_FALSE(StatsWrapper::IsRemoteConfigsReady());
        EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "services_device.json is damaged"));
    }
    collector.setResponder([](const HttpRequest& r, int) {
        if (r.path == "/rc") return HttpReply{200, Nested(200000)};
        return HttpReply{400, "{\"events_with_invalid_fields\":" + Nested(100000) + "}"};
    });
    collector.up();
    Use(true, false, R"({"retryBaseSeconds": 0.01})", true);
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return log->contains(anvil::LogLevel::Warning,
                             "remote values are not a JSON object (nested deeper") &&
               StatsWrapper::Delivery().refusedBatches == 1;
    }));
    StatsWrapper::Shutdown();
    EXPECT_FALSE(StatsWrapper::IsRemoteConfigsReady());

    const SettingsReadResult settings =
        ReadServicesSettings("{\"delivery\":" + Nested(100000) + "}", "s.json");
    ASSERT_EQ(settings.errors.size(), 1u);
    EXPECT_NE(settings.errors[0].find("nested deeper than"), std::string::npos);
    ServiceEvent e;
    std::string why;
    EXPECT_FALSE(DecodeServiceEvent("{\"p\":" + Nested(100000) + "}", e, why));
}

// 2. A 400 that names the refused events drops those only; the rest of the batch is delivered.
TEST_F(Hostile, A400DropsOnlyTheEventsTheCollectorNames) {
    Accepted accepted;
    collector.setResponder([&](const HttpRequest& r, int i) {
        if (r.path.find("/init") != std::string::npos) return HttpReply{200, R"({"enabled":true})"};
        const json body = json::parse(r.body);
        if (IsAmplitude(r)) {
            // The report names each refused event by its place in the batch, under one of its kinds.
            json report = {{"code", 400}, {"error", "Request missing required field"}};
            const char* kinds[] = {"events_with_invalid_fields", "events_with_missing_fields",
                                   "silenced_events"};
            bool any = false;
            for (std::size_t k = 0; k < body["events"].size(); ++k) {
                const std::string n = body["events"][k]["event_properties"].value("n", "");
                const int kind = n == "3" ? 0 : n == "7" ? 1 : n == "11" ? 2 : -1;
                if (kind < 0) continue;
                any = true;
                if (kind == 2)
                    report[kinds[2]].push_back(k);
                else
                    report[kinds[kind]][kind == 0 ? "time" : "event_type"].push_back(k);
            }
            if (any) return HttpReply{400, report.dump()};
        } else if (IsGameAnalyticsEvents(r)) {
            json refused = json::array();
            for (const json& e : body)
                if (e.value("event_id", "") == "LevelStart:n4" || e.value("event_id", "") == "LevelStart:n9")
                    refused.push_back({{"errors", {{{"error_type", "not_in_range"}, {"path", "/event_id"}}}},
                                       {"event", e}});
            if (!refused.empty()) return HttpReply{400, refused.dump()};
        }
        accepted.add(i);
        return HttpReply{200, "{}"};
    });
    collector.up();
    Use(true, true, R"({"retryBaseSeconds": 0.01, "batchSize": 20})");
    Start(false);
    TrackNumbered(0, 12);
    // GameAnalytics: the session's start and 10 of the 12.
    ASSERT_TRUE(WaitUntil([] {
        return StatsWrapper::Delivery().deliveredAmplitude == 9 &&
               StatsWrapper::Delivery().deliveredGameAnalytics == 11;
    }));
    StatsWrapper::Shutdown();
    auto amp = Arrivals(IsAmplitude, accepted.get());
    EXPECT_EQ(amp.size(), 9u);
    for (const char* gone : {"3", "7", "11"}) EXPECT_EQ(amp.count(gone), 0u) << gone;
    for (const auto& [n, times] : amp) EXPECT_EQ(times, 1) << "event " << n;
    auto ga = Arrivals(IsGameAnalyticsEvents, accepted.get());
    EXPECT_EQ(ga.size(), 10u);
    for (const char* gone : {"4", "9"}) EXPECT_EQ(ga.count(gone), 0u) << gone;
    for (const auto& [n, times] : ga) EXPECT_EQ(times, 1) << "event " << n;
}

// 3. 429 and 503 pause a service for as long as Retry-After asks (seconds or an HTTP date), and
// Amplitude's throttling report for about 30 s; the other service goes on meanwhile.
TEST_F(Hostile, RetryAfterAndThrottlingPauseOnlyTheirOwnService) {
    struct Case {
        const char* name;
        HttpReply reply;
        double atLeast, atMost;
    };
    char date[64];
    const std::time_t in40 = std::time(nullptr) + 40;
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&in40));
    const Case cases[] = {
        {"429 with seconds", {429, "{}", false, {{"Retry-After", "20"}}}, 20, 20},
        {"503 with a date", {503, "{}", false, {{"Retry-After", date}}}, 37, 41},
        {"Amplitude throttling",
         {429, R"({"code":429,"throttled_devices":{"x":31},"throttled_events":[0]})"},
         30,
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> refuse{true};
        Accepted accepted;
        collector.setResponder([&](const HttpRequest& r, int i) {
            if (r.path.find("/init") != std::string::npos) return HttpReply{200, R"({"enabled":true})"};
            if (IsAmplitude(r) && refuse) return c.reply;
            accepted.add(i);
            return HttpReply{200, "{}"};
        });
        if (&c == &cases[0]) collector.up();
        Use(true, true, R"({"retryBaseSeconds": 1, "retryMaxSeconds": 300})");
        Start(false);
        TrackNumbered(0, 3);
        ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().waitAmplitude > 0; }));
        const double wait = StatsWrapper::Delivery().waitAmplitude;
        EXPECT_GE(wait, c.atLeast);
        EXPECT_LE(wait, c.atMost);
        // GameAnalytics is not held up by Amplitude's pause.
        ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredGameAnalytics >= 4; }));
        refuse = false;
        Advance(c.atLeast - 1);
        EXPECT_EQ(StatsWrapper::Delivery().deliveredAmplitude, 0);
        Advance(c.atMost - c.atLeast + 1.5);
        ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredAmplitude == 3; }));
        EXPECT_EQ(StatsWrapper::Delivery().retries, 1) << "one refusal, then the pause it asked for";
        StatsWrapper::Shutdown();
        EXPECT_TRUE(ExactlyOnce(Arrivals(IsAmplitude, accepted.get()), 3));
        collector.setResponder({});
    }
}

// 4 and 7. Each service delivers on its own: a stalled remote-values endpoint or a stalled
// Amplitude holds up nothing else, and an answer stalled after its status is judged by that
// status: a 200 whose body never comes is a delivery, not a timeout to send again.
TEST_F(Hostile, AStalledCollectorHoldsUpNoOtherServiceAndAStatusStands) {
    Accepted accepted;
    std::atomic<bool> stallAmplitude{false};
    collector.setResponder([&](const HttpRequest& r, int i) {
        if (r.path == "/rc") return HttpReply{200, "", true};  // the remote values never come
        if (r.path.find("/init") != std::string::npos) return HttpReply{200, R"({"enabled":true})"};
        if (IsAmplitude(r) && stallAmplitude) return HttpReply{200, "", true};
        accepted.add(i);
        // Every batch is taken at once, and then the body of the answer stalls.
        HttpReply stalled{200, "{}"};
        stalled.stallAfterHeaders = true;
        return stalled;
    });
    collector.up();
    // A request may take 30 s: a service waiting for another's stall would miss the waits below.
    Use(true, true, R"({"retryBaseSeconds": 0.01, "timeoutSeconds": 30})", true);
    Start(false);
    TrackNumbered(0, 5);
    ASSERT_TRUE(WaitUntil([] {
        return StatsWrapper::Delivery().deliveredAmplitude == 5 &&
               StatsWrapper::Delivery().deliveredGameAnalytics == 6;
    })) << "the remote values' stall held up the delivery";
    stallAmplitude = true;
    TrackNumbered(5, 10);
    ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredGameAnalytics == 11; }))
        << "Amplitude's stall held up GameAnalytics";
    EXPECT_EQ(StatsWrapper::Delivery().deliveredAmplitude, 5);
    EXPECT_EQ(StatsWrapper::Delivery().retries, 0) << "no answer judged by its status was sent again";
    StatsWrapper::Shutdown();
    auto ga = Arrivals(IsGameAnalyticsEvents, accepted.get());
    EXPECT_TRUE(ExactlyOnce(ga, 10));
    auto amp = Arrivals(IsAmplitude, accepted.get());
    EXPECT_TRUE(ExactlyOnce(amp, 5));
}

// 5. A 2xx is a delivery whatever its body: a 10 MB answer is read no further than needed and the
// batch is not sent again.
TEST_F(Hostile, A2xxWithAHugeBodyIsADelivery) {
    Accepted accepted;
    collector.setResponder([&](const HttpRequest& r, int i) {
        if (r.path.find("/init") != std::string::npos) return HttpReply{200, R"({"enabled":true})"};
        accepted.add(i);
        HttpReply huge{200, "0123456789abcdef"};
        huge.bodyBytes = 10u << 20;
        return huge;
    });
    collector.up();
    Use(true, true, R"({"retryBaseSeconds": 0.01})");
    Start(false);
    TrackNumbered(0, 5);
    ASSERT_TRUE(WaitUntil([] {
        return StatsWrapper::Delivery().deliveredAmplitude == 5 &&
               StatsWrapper::Delivery().deliveredGameAnalytics == 6;
    }));
    StatsWrapper::Shutdown();
    EXPECT_EQ(StatsWrapper::Delivery().retries, 0);
    EXPECT_TRUE(ExactlyOnce(Arrivals(IsAmplitude, accepted.get()), 5));
    EXPECT_TRUE(ExactlyOnce(Arrivals(IsGameAnalyticsEvents, accepted.get()), 5));
}

// 6. A transfer in flight at quit is cut at the quit window's end, and what it carried waits in
// the outbox for the next run (scripts/services-quit-time measures how long the quit takes).
TEST_F(Hostile, AQuitCutsAStalledTransferAndTheNextRunSendsItsEvents) {
    std::atomic<bool> stall{true};
    collector.setResponder([&](const HttpRequest&, int) {
        HttpReply r{200, "{}"};
        r.hold = stall.load();
        return r;
    });
    collector.up();
    Use(true, false, R"({"retryBaseSeconds": 0.01, "timeoutSeconds": 600, "quitFlushSeconds": 0.05})");
    Start(false);
    TrackNumbered(0, 3);
    ASSERT_TRUE(collector.waitFor([](const std::vector<HttpRequest>& rs) { return !rs.empty(); }));
    StatsWrapper::Shutdown();  // a 600 s timeout: only the cut at the deadline ends it
    EXPECT_EQ(StatsWrapper::Delivery().deliveredAmplitude, 0);
    stall = false;
    Start(false);
    ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredAmplitude == 3; }));
}

// 8 and 15. A collector quoting a key, whole, cut or escaped, never gets it into the log; keys
// with control characters or of unlikely lengths are refused in the settings.
TEST_F(Hostile, NoFormOrPieceOfAKeyReachesTheLog) {
    const std::string key = kApiKey;
    collector.setResponder([&](const HttpRequest& r, int) {
        if (!IsAmplitude(r)) return HttpReply{200, R"({"enabled":true})"};
        // The key where a 200-character excerpt would cut it, a part of it, and the secret
        // JSON-escaped and URL-encoded.
        std::string body = std::string(190, ' ') + key + " first ten: " + key.substr(0, 10) +
                           " json: " + json(std::string(kSecret)).dump() + " url: sEcReT%2D9876543210";
        return HttpReply{404, body};
    });
    collector.up();
    Use(true, true, R"({"retryBaseSeconds": 0.01})");
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return log->contains(anvil::LogLevel::Warning, "Amplitude refused");
    }));
    StatsWrapper::Shutdown();
    for (const auto& line : log->lines)
        for (const std::string& secret : {std::string(kApiKey), std::string(kSecret)})
            for (std::size_t p = 0; p + 6 <= secret.size(); ++p)
                EXPECT_EQ(line.text.find(secret.substr(p, 6)), std::string::npos) << line.text;

    struct Case {
        const char* settings;
        const char* error;
    };
    const Case cases[] = {
        {R"({"amplitude": {"apiKey": "AMP\u0001SECRETKEY12345", "url": "https://a.example"}})",
         "amplitude.apiKey: may hold only printable characters"},
        {R"({"amplitude": {"apiKey": "A", "url": "https://a.example"}})",
         "amplitude.apiKey: must be 8 to 256"},
        {R"({"gameAnalytics": {"gameKey": "gamekey42", "secretKey": "SECRET\nKEY123", "url": "https://g"}})",
         "gameAnalytics.secretKey: may hold only printable"},
    };
    for (const Case& c : cases) {
        const SettingsReadResult r = ReadServicesSettings(c.settings, "s.json");
        ASSERT_FALSE(r.errors.empty()) << c.settings;
        EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << r.errors[0];
        EXPECT_FALSE(r.settings.amplitudeReady() || r.settings.gameAnalyticsReady());
    }
    // Every form a key can take in a text: as it is, JSON-escaped, URL-encoded.
    const SettingsReadResult odd =
        ReadServicesSettings(R"({"amplitude": {"apiKey": "AMP\"KEY\\SECRET/123", "url": "https://a"}})", "s");
    ASSERT_TRUE(odd.errors.empty());
    for (const char* text : {"AMP\"KEY\\SECRET/123", "AMP\\\"KEY\\\\SECRET/123", "AMP%22KEY%5CSECRET%2F123",
                             "amp%22KEY%5cSECRET%2f123"})
        EXPECT_EQ(odd.settings.Redact(std::string("x ") + text + " y").find("SECRET"), std::string::npos)
            << text;
}

// 9. A burst far past the outbox's bound leaves a file the size of the rows it keeps, and the
// session's start is the last row a trim takes.
TEST_F(Hostile, ABurstPastTheBoundLeavesASmallFileAndKeepsTheSessionStart) {
    Settings(R"({"amplitude": false, "delivery": {"maxStoredEvents": 500}})");
    Start(false);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1000; ++i)
            StatsWrapper::Track(TrackId::LevelStart,
                                StatsWrapper::Properties{{"n", std::to_string(round * 1000 + i)},
                                                         {"pad", std::string(200, 'x')}});
        const std::int64_t want = 1 + (round + 1) * 1000;
        ASSERT_TRUE(WaitUntil([&] { return StatsWrapper::Delivery().stored >= want; }));
    }
    StatsWrapper::Shutdown();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "outbox.db").c_str(), &db), SQLITE_OK);
    auto count = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE json_extract(record, '$.k') = 2"), 1)
        << "the session start stays";
    sqlite3_close(db);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(dir / "outbox.db", ec) +
                       std::filesystem::file_size(dir / "outbox.db-wal", ec);
    // 500 rows of about 400 bytes: some 200 KB; 20,000 would be 8 MB.
    EXPECT_LT(bytes, 1500u * 1024u) << "file and journal, in bytes";
}

// 10. Remote values must fit the entries of the scene: a document with a value of the wrong type
// or out of its range is not taken, the values in use and the cache stay, and the warning names
// the key.
TEST_F(Hostile, RemoteValuesThatDoNotFitTheSceneKeepTheCache) {
    std::atomic<int> version{0};
    const char* documents[] = {R"({"waves": 3, "speed": 0.5, "shop": "grid"})",
                               R"({"waves": "many", "speed": 0.5})", R"({"waves": 4, "speed": 7.5})",
                               R"({"waves": 4, "shop": 2})", R"({"waves": 5.5})"};
    collector.setResponder([&](const HttpRequest&, int) {
        return HttpReply{200, documents[version.load()]};
    });
    collector.up();
    const char* problems[] = {"", "`waves` must be a whole number", "`speed` must be at most 2",
                              "`shop` must be a variant key", "`waves` must be a whole number"};
    for (int v = 0; v < 5; ++v) {
        SCOPED_TRACE(documents[v]);
        version = v;
        Use(false, false, R"({"retryBaseSeconds": 0.01})", true);
        anvil::ScopedLogCapture log;
        Start(false, [](anvil::GameObject& go) {
            RemoteConfig& rc = go.addComponent<RemoteConfig>();
            RemoteConfig::ConfigItem waves{RemoteConfig::Kind::Config, "waves", "2", false, {}, "", ""};
            RemoteConfig::ConfigItem speed{RemoteConfig::Kind::Config, "speed", "1.0", false, {}, "0", "2"};
            RemoteConfig::ConfigItem shop{RemoteConfig::Kind::ABTest, "shop", "list", false, {}, "", ""};
            rc.configs = {waves, speed, shop};
        });
        // The cache of the first run answers first; then the collector's document comes.
        ASSERT_TRUE(WaitUntil([&] {
            Step();
            return v == 0 ? StatsWrapper::IsRemoteConfigsReady()
                          : log->contains(anvil::LogLevel::Warning, problems[v]);
        }));
        StatsWrapper::Shutdown();
        EXPECT_EQ(RemoteConfig::GetConfig("waves"), "3") << "the first document's values stay";
        std::ifstream cache(dir / "remote_config.json");
        ASSERT_TRUE(cache);
        EXPECT_EQ(json::parse(cache), json::parse(documents[0]));
        engine.reset();
    }
}

// 11. Design ids are made valid before they are stored, with one warning per name.
TEST(DesignEventIds, AreMadeValidForGameAnalytics) {
    struct Case {
        std::string name;
        std::optional<ServiceProperties> properties;
        std::string id;
        bool problem;
    };
    const Case cases[] = {
        {"LevelStart", ServiceProperties{{"level", "7"}}, "LevelStart:level7", false},
        {"LevelFailed", ServiceProperties{}, "LevelFailed", true},
        {"GameStarted", std::nullopt, "GameStarted", false},
        {"Ad", ServiceProperties{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
         "Ad:a1:b2:c3:d4", true},
        {"Shop", ServiceProperties{{"item", "sword:gold/x"}}, "Shop:itemsword_gold_x", true},
        {"Long", ServiceProperties{{"k", std::string(100, 'v')}}, "Long:k" + std::string(63, 'v'), true},
        {"Ok", ServiceProperties{{"place", "Main menu (top)!?"}}, "Ok:placeMain menu (top)!?", false},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(DesignEventId(c.name, c.properties ? &*c.properties : nullptr, problem), c.id) << c.name;
        EXPECT_EQ(!problem.empty(), c.problem) << c.name << ": " << problem;
    }
}

TEST_F(Hostile, AnInvalidDesignIdIsWarnedAboutOncePerName) {
    anvil::ScopedLogCapture log;
    Start(false);
    for (int i = 0; i < 3; ++i) StatsWrapper::Track(TrackId::LevelFailed, StatsWrapper::Properties{});
    int warnings = 0;
    for (const auto& l : log->lines)
        warnings += l.text.find("event id of `LevelFailed`") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// 12. A redirect is not followed; the first one of a run is a warning naming where it points.
TEST_F(Hostile, ARedirectIsWarnedAboutOncePerRun) {
    collector.setResponder([](const HttpRequest&, int) {
        return HttpReply{301, "", false, {{"Location", "https://collector.example/amp"}}};
    });
    collector.up();
    Use(true, false, R"({"retryBaseSeconds": 0.01, "retryMaxSeconds": 0.01, "quitFlushSeconds": 0.05})");
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return StatsWrapper::Delivery().retries > i; }));
        Advance(1);
    }
    StatsWrapper::Shutdown();
    int warnings = 0;
    for (const auto& l : log->lines)
        warnings += l.level == anvil::LogLevel::Warning &&
                    l.text.find("answers with a redirect (301) to https://collector.example/amp") !=
                        std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// 13. The OS is sent by its name and version (the distribution's, from os-release), not the
// kernel's release.
TEST(OsRelease, GivesTheDistributionsNameAndVersion) {
    std::string name = "Linux", version = "0";
    detail::ReadOsRelease(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
        "GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n",
        name, version);
    EXPECT_EQ(name, "Debian");
    EXPECT_EQ(version, "12");
    std::string none = "Linux", noVersion = "0";
    detail::ReadOsRelease("garbage\n=\nNAME=\n", none, noVersion);
    EXPECT_EQ(none, "Linux");
    EXPECT_EQ(noVersion, "0");
}

TEST_F(Hostile, BothServicesGetTheOsNameAndVersion) {
    std::string name = "Linux", version = "0";
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        detail::ReadOsRelease(std::string(std::istreambuf_iterator<char>(in), {}), name, version);
        break;
    }
    collector.setResponder([](const HttpRequest&, int) { return HttpReply{200, R"({"enabled":true})"}; });
    collector.up();
    Use(true, true, R"({"retryBaseSeconds": 0.01})");
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitUntil([] {
        return StatsWrapper::Delivery().deliveredAmplitude == 1 &&
               StatsWrapper::Delivery().deliveredGameAnalytics == 2;
    }));
    StatsWrapper::Shutdown();
    std::string digits;
    for (char c : version) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') break;
        digits += c;
    }
    for (const HttpRequest& r : collector.requests()) {
        const json body = json::parse(r.body);
        if (IsAmplitude(r)) {
            EXPECT_EQ(body["events"][0]["os_name"], name);
            EXPECT_EQ(body["events"][0]["os_version"], version);
        } else if (IsGameAnalyticsEvents(r)) {
            for (const json& e : body) {
                EXPECT_EQ(e["os_version"], "linux " + (digits.empty() ? std::string("0") : digits));
                EXPECT_EQ(e["device"], name + " " + version);
            }
        }
    }
}

// 14. The data folder's services.json must be a regular file of a sensible size: a FIFO does not
// block the start, and a link to /dev/zero is not read.
TEST_F(Hostile, AServicesFileThatIsNotARegularFileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;
    };
    const Case cases[] = {
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "is not a regular file"},
        {"huge", [](const std::filesystem::path& p) { services_test::WriteFile(p, std::string(65537, ' ')); },
         "is larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "services.json");
        c.make(dir / "services.json");
        anvil::ScopedLogCapture log;
        Start(false);
        EXPECT_TRUE(log->contains(anvil::LogLevel::Error, c.error));
        EXPECT_FALSE(StatsWrapper::IsReadyAmplitude());
        StatsWrapper::Shutdown();
        engine.reset();
    }
}

// 16. Only http and https are used; any other scheme is an error at start, and plain http to
// another machine a warning.
TEST(ServicesUrls, OnlyHttpAndHttpsAreUsed) {
    for (const char* url :
         {"file:///etc/passwd", "gopher://x/", "ftp://x/", "javascript:alert(1)",
          "https://a.example/x\r\nX-Injected: 1", "https://a.example/\n", "http://", "httpx://a"}) {
        const SettingsReadResult r =
            ReadServicesSettings(json({{"amplitude", {{"apiKey", kApiKey}, {"url", url}}}}).dump(), "s.json");
        ASSERT_EQ(r.errors.size(), 1u) << url;
        EXPECT_NE(r.errors[0].find("s.json: amplitude.url: "), std::string::npos) << r.errors[0];
        EXPECT_FALSE(r.settings.amplitudeReady()) << url;
    }
    const SettingsReadResult clear = ReadServicesSettings(
        json({{"remoteConfig", {{"url", "http://config.example/x.json"}}}}).dump(), "s.json");
    ASSERT_EQ(clear.warnings.size(), 1u);
    EXPECT_NE(clear.warnings[0].find("in the clear"), std::string::npos);
    for (const char* url : {"https://a.example/x", "HTTPS://A.EXAMPLE", "http://127.0.0.1:8080/amp",
                            "http://localhost/x", "http://[::1]:80/"}) {
        const SettingsReadResult r =
            ReadServicesSettings(json({{"amplitude", {{"apiKey", kApiKey}, {"url", url}}}}).dump(), "s.json");
        EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << url;
        EXPECT_TRUE(r.settings.amplitudeReady()) << url;
    }
}

// Issue of the back-off: the wait doubles from retryBaseSeconds and never passes retryMaxSeconds,
// with the defaults of 1 s and 300 s (the doubling alone would reach 512 s at the tenth attempt).
TEST_F(Hostile, TheRetryWaitNeverPassesItsCap) {
    collector.setResponder([](const HttpRequest&, int) { return HttpReply{500, "{}"}; });
    collector.up();
    Use(true, false, R"({"retryBaseSeconds": 1, "retryMaxSeconds": 300})");
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    std::vector<double> waits;
    for (int attempt = 1; attempt <= 12; ++attempt) {
        ASSERT_TRUE(WaitUntil([&] { return StatsWrapper::Delivery().retries == attempt; }));
        waits.push_back(StatsWrapper::Delivery().waitAmplitude);
        Advance(waits.back() + 0.001);
    }
    StatsWrapper::Shutdown();
    for (std::size_t i = 0; i < waits.size(); ++i) {
        const double full = std::min(300.0, std::pow(2.0, double(i)));
        EXPECT_LE(waits[i], 300.0) << "attempt " << i + 1;
        EXPECT_GE(waits[i], full / 2) << "attempt " << i + 1;
        EXPECT_LE(waits[i], full) << "attempt " << i + 1;
    }
}
