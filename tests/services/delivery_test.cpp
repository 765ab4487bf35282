// Delivery against a loopback collector that each test starts on 127.0.0.1: the request bodies
// and headers of both services (the collector checks the GameAnalytics signature with the same
// secret), a collector that is down, failing, slow, too small for a batch or refusing one, and the
// remote values from the collector and, when it is down, from the cache.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "loopback_collector.h"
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

std::string Signature(const std::string& aBody) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), kSecret, static_cast<int>(std::strlen(kSecret)),
         reinterpret_cast<const unsigned char*>(aBody.data()), aBody.size(), digest, &n);
    unsigned char out[128];
    const int len = EVP_EncodeBlock(out, digest, static_cast<int>(n));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
}

std::string Settings(const LoopbackCollector& c, bool aAmplitude, bool aGameAnalytics,
                     const std::string& aDelivery, bool aRemote = false) {
    json j = {{"delivery", json::parse(aDelivery)}};
    j["amplitude"] = aAmplitude ? json{{"apiKey", kApiKey}, {"url", c.url() + "/amp"}} : json(false);
    j["gameAnalytics"] = aGameAnalytics
                             ? json{{"gameKey", kGameKey}, {"secretKey", kSecret}, {"url", c.url() + "/ga"}}
                             : json(false);
    if (aRemote) j["remoteConfig"] = {{"url", c.url() + "/rc"}};
    return j.dump();
}

// Every Amplitude event the collector saw in requests it answered with aStatus (0: any).
std::vector<json> AmplitudeEvents(const std::vector<HttpRequest>& aRequests) {
    std::vector<json> out;
    for (const HttpRequest& r : aRequests) {
        if (r.path != "/amp") continue;
        json body = json::parse(r.body, nullptr, false);
        if (body.is_discarded()) continue;
        for (const json& e : body["events"]) out.push_back(e);
    }
    return out;
}

// Which "n" property values arrived (the tests number their events).
std::set<std::string> Numbers(const std::vector<json>& aEvents) {
    std::set<std::string> n;
    for (const json& e : aEvents)
        if (e.contains("event_properties") && e["event_properties"].contains("n"))
            n.insert(e["event_properties"]["n"].get<std::string>());
    return n;
}

bool WaitUntil(const std::function<bool()>& aCondition, double aSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(aSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (aCondition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return aCondition();
}

class Delivery : public services_test::ServicesTest {
protected:
    LoopbackCollector collector;
};

}  // namespace

TEST_F(Delivery, BothServicesGetTheirBodiesAndHeadersAndNoKeyIsLogged) {
    collector.setResponder([](const HttpRequest& r, int) {
        if (r.path.find("/ga/") == 0 && r.headers.count("authorization") &&
            r.headers.at("authorization") != Signature(r.body))
            return HttpReply{401, R"({"error":"bad signature"})"};
        if (r.path == "/ga/v2/gamekey42/init") return HttpReply{200, R"({"enabled": true, "flags": []})"};
        return HttpReply{200, "{}"};
    });
    collector.up();
    Settings(::Settings(collector, true, true, R"({"retryBaseSeconds": 0.01, "retryMaxSeconds": 0.05})"));
    anvil::ScopedLogCapture log;
    Start();
    ASSERT_TRUE(StatsWrapper::IsReadyAmplitude());
    ASSERT_TRUE(StatsWrapper::IsReadyGameAnalytics());
    StatsWrapper::SetOnceUserProperty("first_weapon", "star");
    StatsWrapper::SetCustomDimension("blue", 1);
    StatsWrapper::Track(TrackId::LevelStart, "level", 7);
    StatsWrapper::Track(TrackId::GameStarted);

    ASSERT_TRUE(collector.waitFor([](const std::vector<HttpRequest>& rs) {
        bool amp = false, ga = false;
        for (const json& e : AmplitudeEvents(rs)) amp = amp || e["event_type"] == "GameStarted";
        for (const HttpRequest& r : rs)
            ga = ga ||
                 (r.path == "/ga/v2/gamekey42/events" && r.body.find("\"GameStarted\"") != std::string::npos);
        return amp && ga;
    }));
    const std::vector<HttpRequest> requests = collector.requests();
    const std::string deviceId = StatsWrapper::DeviceID();
    ASSERT_NE(deviceId, "<Undifined>");

    // Amplitude: the V2 body, one event each, with the ids that let a resend be recognised.
    std::map<std::string, json> amp;
    for (const HttpRequest& r : requests)
        if (r.path == "/amp") {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.headers.at("content-type"), "application/json");
            const json body = json::parse(r.body);
            EXPECT_EQ(body["api_key"], kApiKey);
        }
    for (const json& e : AmplitudeEvents(requests)) amp[e["event_type"]] = e;
    ASSERT_TRUE(amp.count("LevelStart") && amp.count("GameStarted") && amp.count("$identify"));
    const json& start = amp["LevelStart"];
    EXPECT_EQ(start["device_id"], deviceId);
    EXPECT_EQ(start["session_id"].get<std::int64_t>(), StatsWrapper::SessionID());
    EXPECT_EQ(start["event_properties"], json({{"level", "7"}}));
    EXPECT_EQ(start["user_properties"], json({{"$setOnce", {{"first_weapon", "star"}}}}));
    EXPECT_EQ(amp["$identify"]["user_properties"], json({{"$setOnce", {{"first_weapon", "star"}}}}));
    EXPECT_FALSE(start["insert_id"].get<std::string>().empty());
    EXPECT_NE(start["insert_id"], amp["GameStarted"]["insert_id"]);
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_NEAR(static_cast<double>(start["time"].get<std::int64_t>()), static_cast<double>(nowMs), 60000.0);

    // GameAnalytics: init first, then signed arrays of events with the session and dimensions.
    ASSERT_FALSE(requests.empty());
    std::vector<json> ga;
    bool sawInit = false;
    for (const HttpRequest& r : requests) {
        if (r.path.rfind("/ga/", 0) != 0) continue;
        EXPECT_EQ(r.headers.at("authorization"), Signature(r.body)) << r.path;
        if (r.path == "/ga/v2/gamekey42/init") {
            sawInit = true;
            continue;
        }
        EXPECT_TRUE(sawInit) << "events go after the init call";
        EXPECT_EQ(r.path, "/ga/v2/gamekey42/events");
        for (const json& e : json::parse(r.body)) ga.push_back(e);
    }
    std::map<std::string, json> design;
    bool sawUser = false;
    for (const json& e : ga) {
        EXPECT_EQ(e["user_id"], deviceId);
        EXPECT_EQ(e["v"], 2);
        EXPECT_TRUE(e["session_id"].is_string());
        EXPECT_GE(e["session_num"].get<int>(), 1);
        sawUser = sawUser || e["category"] == "user";
        if (e["category"] == "design") design[e["event_id"]] = e;
    }
    EXPECT_TRUE(sawUser) << "the session starts with a user event";
    ASSERT_TRUE(design.count("LevelStart:level7") && design.count("GameStarted"));
    EXPECT_EQ(design["LevelStart:level7"]["custom_01"], "blue");

    StatsWrapper::Shutdown();
    for (const auto& line : log->lines)
        for (const char* secret : {kApiKey, kSecret})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(Delivery, CollectorDownAtStartThenUpGetsEverything) {
    Settings(::Settings(collector, true, false, R"({"retryBaseSeconds": 0.005, "retryMaxSeconds": 0.02})"));
    Start(false);
    for (int i = 0; i < 5; ++i)
        StatsWrapper::Track(TrackId::LevelStart, StatsWrapper::Properties{{"n", std::to_string(i)}});
    ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().retries >= 3; }))
        << "it keeps trying while down";
    collector.up();
    ASSERT_TRUE(collector.waitFor(
        [](const std::vector<HttpRequest>& rs) { return Numbers(AmplitudeEvents(rs)).size() == 5; }));
    EXPECT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredAmplitude == 5; }));
}

TEST_F(Delivery, ServerErrorsAndASlowCollectorAreRetriedWithTheSameInsertIds) {
    collector.setResponder([](const HttpRequest&, int aIndex) {
        if (aIndex == 0) return HttpReply{500, "{}"};
        if (aIndex == 1) return HttpReply{429, "{}"};
        if (aIndex == 2) return HttpReply{200, "", true};  // slow: never answers, the client gives up
        return HttpReply{200, "{}"};
    });
    collector.up();
    Settings(::Settings(collector, true, false,
                        R"({"retryBaseSeconds": 0.005, "retryMaxSeconds": 0.02, "timeoutSeconds": 0.3})"));
    Start(false);
    for (int i = 0; i < 3; ++i)
        StatsWrapper::Track(TrackId::LevelStart, StatsWrapper::Properties{{"n", std::to_string(i)}});
    ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredAmplitude == 3; }));
    const std::vector<HttpRequest> requests = collector.requests();
    ASSERT_GE(requests.size(), 4u);
    std::map<std::string, std::set<std::string>> idsByNumber;
    for (const json& e : AmplitudeEvents(requests))
        idsByNumber[e["event_properties"]["n"]].insert(e["insert_id"].get<std::string>());
    ASSERT_EQ(idsByNumber.size(), 3u);
    for (const auto& [n, ids] : idsByNumber)
        EXPECT_EQ(ids.size(), 1u) << "event " << n << " was resent with a new id";
}

// The collector takes one event at a time: 413 splits every batch down to single events (a pair
// included), and a 400 that names no event splits the batch until the refused one stands alone.
TEST_F(Delivery, TooLargeBatchesAreSplitDownToSingleEventsAndOnlyTheRefusedOneIsDropped) {
    collector.setResponder([](const HttpRequest& r, int) {
        const json body = json::parse(r.body, nullptr, false);
        if (body.is_discarded()) return HttpReply{400, "{}"};
        if (body["events"].size() > 1) return HttpReply{413, R"({"error":"Payload too large"})"};
        for (const json& e : body["events"])
            if (e["event_properties"].contains("poison")) return HttpReply{400, R"({"error":"invalid"})"};
        return HttpReply{200, "{}"};
    });
    collector.up();
    Settings(::Settings(collector, true, false,
                        R"({"retryBaseSeconds": 0.005, "retryMaxSeconds": 0.02, "batchSize": 8})"));
    anvil::ScopedLogCapture log;
    Start(false);
    for (int i = 0; i < 8; ++i) {
        StatsWrapper::Properties p{{"n", std::to_string(i)}};
        if (i == 5) p.emplace_back("poison", "1");
        StatsWrapper::Track(TrackId::LevelStart, p);
    }
    // 8 -> 413, 4 + 4 -> 413, 2 + 2 + 2 + 2 -> 413, then each event alone: 5 is refused.
    ASSERT_TRUE(WaitUntil([] { return StatsWrapper::Delivery().deliveredAmplitude == 7; }));
    EXPECT_EQ(StatsWrapper::Delivery().refusedBatches, 1);
    std::multiset<std::string> accepted;
    int tooLarge = 0;
    for (const HttpRequest& r : collector.requests()) {
        const json body = json::parse(r.body);
        if (body["events"].size() > 1) {
            ++tooLarge;
            continue;
        }
        if (!body["events"][0]["event_properties"].contains("poison"))
            accepted.insert(body["events"][0]["event_properties"]["n"].get<std::string>());
    }
    EXPECT_EQ(tooLarge, 7);
    EXPECT_EQ(accepted, (std::multiset<std::string>{"0", "1", "2", "3", "4", "6", "7"})) << "each once";
    StatsWrapper::Shutdown();
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "Amplitude refused an event (400"));
    const std::size_t before = collector.requests().size();
    // The next run has nothing left to send: the refused event is not tried again.
    Start(false);
    StatsWrapper::Shutdown();
    EXPECT_EQ(collector.requests().size(), before);
}

TEST_F(Delivery, RefusedKeysKeepTheEventsForALaterRun) {
    collector.setResponder([](const HttpRequest&, int) {
        return HttpReply{401, R"({"error":"unauthorized"})"};
    });
    collector.up();
    Settings(::Settings(collector, false, true, R"({"retryBaseSeconds": 0.005})"));
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return log->contains(anvil::LogLevel::Error, "GameAnalytics refused the keys");
    }));
    StatsWrapper::Shutdown();
    EXPECT_EQ(collector.requests().size(), 1u) << "nothing more is sent with keys that were refused";
    collector.setResponder([](const HttpRequest& r, int) {
        return HttpReply{200, r.path.find("/init") != std::string::npos ? R"({"enabled":true})" : "{}"};
    });
    Start(false);
    ASSERT_TRUE(collector.waitFor([](const std::vector<HttpRequest>& rs) {
        for (const HttpRequest& r : rs)
            if (r.body.find("\"GameStarted\"") != std::string::npos) return true;
        return false;
    })) << "the event waited in the outbox";
}

TEST_F(Delivery, RemoteValuesComeFromTheCollectorAndFromTheCacheWhenItIsDown) {
    collector.setResponder([](const HttpRequest& r, int) {
        if (r.path == "/rc") return HttpReply{200, R"({"difficulty": "hard", "waves": 3})"};
        return HttpReply{404, "{}"};
    });
    collector.up();
    Settings(::Settings(collector, false, false, R"({"retryBaseSeconds": 0.005})", true));
    Start(false);
    int updates = 0;
    StatsWrapper::OnRemoteConfigsUpdated().add([&] { ++updates; });
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return StatsWrapper::IsRemoteConfigsReady();
    }));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(StatsWrapper::GetRemoteConfigsValueAsString("difficulty", "easy"), "hard");
    EXPECT_EQ(StatsWrapper::GetRemoteConfigsValueAsString("waves", "1"), "3") << "numbers come as their text";
    EXPECT_EQ(StatsWrapper::GetRemoteConfigsValueAsString("missing", "dflt"), "dflt");
    EXPECT_EQ(json::parse(StatsWrapper::GetRemoteConfigsContentAsString()),
              json({{"difficulty", "hard"}, {"waves", 3}}));
    StatsWrapper::Shutdown();
    StatsWrapper::OnRemoteConfigsUpdated().clear();

    // Next start: the collector is gone, the cache of the last run answers.
    LoopbackCollector down;
    Settings(::Settings(down, false, false, R"({"retryBaseSeconds": 0.005})", true));
    Start(false);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return StatsWrapper::IsRemoteConfigsReady();
    }));
    EXPECT_EQ(StatsWrapper::GetRemoteConfigsValueAsString("difficulty", "easy"), "hard");

    // A damaged cache is kept aside and the defaults apply.
    StatsWrapper::Shutdown();
    services_test::WriteFile(dir / "remote_config.json", "{not json");
    anvil::ScopedLogCapture log;
    Start(false);
    Step(3);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return log->contains(anvil::LogLevel::Error, "remote values");
    }));
    EXPECT_FALSE(StatsWrapper::IsRemoteConfigsReady());
}

TEST_F(Delivery, AmplitudeRefusingTheApiKeyIsNotABadEvent) {
    collector.setResponder([](const HttpRequest&, int) {
        return HttpReply{400, R"({"code":400,"error":"Invalid API key: amp-KEY-0123456789"})"};
    });
    collector.up();
    Settings(::Settings(collector, true, false, R"({"retryBaseSeconds": 0.005})"));
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitUntil([&] {
        Step();
        return log->contains(anvil::LogLevel::Error, "Amplitude refused the keys");
    }));
    StatsWrapper::Shutdown();
    EXPECT_EQ(StatsWrapper::Delivery().refusedBatches, 0);
    for (const auto& line : log->lines) EXPECT_EQ(line.text.find(kApiKey), std::string::npos) << line.text;
    collector.setResponder([](const HttpRequest&, int) { return HttpReply{200, "{}"}; });
    Start(false);
    // The first run made one request; the event comes again in the second run's.
    EXPECT_TRUE(collector.waitFor([](const std::vector<HttpRequest>& rs) {
        return rs.size() >= 2 && rs[1].body.find("\"GameStarted\"") != std::string::npos;
    })) << "the event waited for the right key";
}
