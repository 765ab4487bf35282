// The analytics facade without a collector: what each operation logs and stores, settings
// errors, tracking turned off, and the outbox kept aside when it is damaged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/outbox.h"
#include "services/services_settings.h"
#include "services_fixture.h"

using namespace Korvel;
using services_test::ServicesTest;

namespace {

// How many 1 ms polls a wait for the services' own threads (the writer, the keeper) allows: it
// ends as soon as the thing waited for happens, and is long only for a loaded machine (the
// sanitizer build on two cores, with the rest of the suite beside it), where two seconds were
// once not enough for the keeper's full check of a 3,000-event file.
constexpr int kPatience = 30000;

// Waits (bounded) until the writer has stored n events; the writer is a real thread.
bool WaitStored(std::int64_t n) {
    for (int i = 0; i < kPatience; ++i) {
        if (StatsWrapper::Delivery().stored >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs frames (aStep), with a 1 ms pause for the keeper's full check, until the damage it finds
// is reported; bounded as WaitStored is.
template <class StepFn>
bool StepUntilDamageReported(anvil::ScopedLogCapture& aLog, StepFn aStep) {
    for (int i = 0; i < kPatience && !aLog->contains(anvil::LogLevel::Error, "is damaged"); ++i) {
        aStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return aLog->contains(anvil::LogLevel::Error, "is damaged");
}

// Whether a damaged outbox was kept aside in the folder.
bool KeptAside(const std::filesystem::path& aDir) {
    for (const auto& e : std::filesystem::directory_iterator(aDir))
        if (e.path().filename().string().rfind("outbox.db.corrupt-", 0) == 0) return true;
    return false;
}

int CountRows(const std::filesystem::path& aDb, const char* aWhere = "1") {
    sqlite3* db = nullptr;
    sqlite3_open_v2(aDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM events WHERE ") + aWhere).c_str(), -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

}  // namespace

TEST_F(ServicesTest, TrackWithoutReadyServicesOnlyLogsAndStoresForLater) {
    anvil::ScopedLogCapture log;
    Start();
    EXPECT_FALSE(StatsWrapper::IsReadyAmplitude());
    EXPECT_FALSE(StatsWrapper::IsReadyGameAnalytics());
    EXPECT_FALSE(StatsWrapper::IsReadyFirebase());
    StatsWrapper::Track(TrackId::GameStarted);
    StatsWrapper::Track(TrackId::LevelStart, "level", 7);
    StatsWrapper::Track(AdId::AdInterError, StatsWrapper::Properties{{"code", "3"}, {"place", "Unnamed"}});
    StatsWrapper::Track(TrackId::LevelFailed, StatsWrapper::Properties{});
    EXPECT_TRUE(log->contains("[StatsWrapper] Event: <b>GameStarted</b>."));
    EXPECT_TRUE(log->contains("[StatsWrapper] TrackEventProperty: <b>LevelStart</b> (level=7)"));
    EXPECT_TRUE(
        log->contains("[StatsWrapper] TrackEventProperty: <b>AdInterError</b> (code=3,place=Unnamed)"));
    EXPECT_TRUE(log->contains("[StatsWrapper] TrackEventProperty: <b>LevelFailed</b> ()"));
    // Session start plus the four events wait in the outbox for keys.
    ASSERT_TRUE(WaitStored(5));
    StatsWrapper::Shutdown();
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"di\":\"LevelStart:level7\"%'"), 1);
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"di\":\"AdInterError:code3:placeUnnamed\"%'"), 1);
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"di\":\"LevelFailed\"%'"), 1)
        << "an empty property list gives the bare name: GameAnalytics refuses an empty part";
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"di\":\"GameStarted\"%'"), 1);
}

TEST_F(ServicesTest, DebugLinesAppearOnlyWithDebugLog) {
    anvil::ScopedLogCapture log;
    Start(false);
    StatsWrapper::Track(TrackId::GameStarted);
    StatsWrapper::SetCustomDimension("blue", 1);
    StatsWrapper::Log("hello");
    for (const auto& line : log->lines)
        EXPECT_EQ(line.text.find("[StatsWrapper]"), std::string::npos) << line.text;
}

TEST_F(ServicesTest, AnalyticsOffStoresNothing) {
    Settings(R"({"analytics": false, "amplitude": {"apiKey": "amp-key-1", "url": "http://127.0.0.1:9/"}})");
    Start();
    StatsWrapper::Track(TrackId::GameStarted);
    EXPECT_FALSE(StatsWrapper::Delivery().running);
    EXPECT_FALSE(StatsWrapper::IsReadyAmplitude());
    StatsWrapper::Shutdown();
    EXPECT_FALSE(std::filesystem::exists(dir / "outbox.db"));
}

TEST_F(ServicesTest, DimensionsDeviceAndSessionWithoutServices) {
    anvil::ScopedLogCapture log;
    Start();
    EXPECT_EQ(StatsWrapper::DeviceID(), "<Undifined>");
    bool changed = false;
    const std::int64_t first = StatsWrapper::SessionID();
    for (int i = 0; i < 20 && !changed; ++i) {
        const std::int64_t id = StatsWrapper::SessionID();
        EXPECT_GE(id, 1000);
        EXPECT_LE(id, 9998);
        changed = id != first;
    }
    EXPECT_TRUE(changed) << "without Amplitude each read draws a new number";
    StatsWrapper::SetCustomDimension("x", 4);
    EXPECT_FALSE(log->contains(anvil::LogLevel::Warning, "Dimension"))
        << "nothing to warn about without GameAnalytics";
    EXPECT_TRUE(log->contains("[StatsWrapper] Set value `x` to `4` dimension."));
    StatsWrapper::TrackVirtualCurrency("sword", 5, "coins");
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "TrackCurrency for Amplitude not implemented yet!"));
    EXPECT_TRUE(
        log->contains(anvil::LogLevel::Warning, "TrackCurrence for GameAnalytics not implemented yet!"));
    EXPECT_TRUE(log->contains("[StatsWrapper] TrackCurrency: <b>sword</b>, cost: 5."));
}

TEST_F(ServicesTest, DimensionIndexOutsideOneToThreeWarnsWhenGameAnalyticsIsReady) {
    Settings(
        R"({"gameAnalytics": {"gameKey": "gamekey1", "secretKey": "secretkey1", "url": "http://127.0.0.1:9"},
                "delivery": {"retryBaseSeconds": 60}})");
    anvil::ScopedLogCapture log;
    Start();
    ASSERT_TRUE(StatsWrapper::IsReadyGameAnalytics());
    for (int index : {0, 4}) {
        StatsWrapper::SetCustomDimension("x", index);
        EXPECT_TRUE(log->contains(anvil::LogLevel::Warning,
                                  "[StatsWrapper] Dimension `" + std::to_string(index) + "` not available!"));
        EXPECT_TRUE(log->contains("Set value `x` to `" + std::to_string(index) + "` dimension."));
    }
}

TEST_F(ServicesTest, DamagedOutboxIsKeptAsideAndANewOneStarted) {
    services_test::WriteFile(dir / "outbox.db", std::string(4096, 'x'));
    anvil::ScopedLogCapture log;
    Start();
    StatsWrapper::Track(TrackId::GameStarted);
    ASSERT_TRUE(WaitStored(2));
    Step();
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "is damaged")) << "the player is told";
    EXPECT_TRUE(KeptAside(dir));
    StatsWrapper::Shutdown();
    EXPECT_EQ(CountRows(dir / "outbox.db"), 3) << "session start, the event, session end";
}

TEST_F(ServicesTest, DamageFoundAfterTheStartIsKeptAsideAndNoEventIsLost) {
    // 3,000 events of earlier runs, and a damaged page that opening the file does not read: the
    // keeper's full check finds it while the game already tracks.
    {
        auto r = Outbox::Prepare(dir / "outbox.db");
        ASSERT_TRUE(r.outbox);
        std::vector<ServiceEvent> old(3000);
        for (int i = 0; i < 3000; ++i) {
            old[i].name = "LevelStart";
            old[i].insertId = "old-" + std::to_string(i);
            old[i].timeMs = i + 1;
        }
        r.outbox->Append(old);
    }
    {
        std::fstream f(dir / "outbox.db", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(120 * 4096);
        f.write(std::string(4096, '\xA5').data(), 4096);
    }
    Settings(R"({"gameAnalytics": false})");
    anvil::ScopedLogCapture log;
    Start();
    for (int i = 0; i < 20; ++i) StatsWrapper::Track(TrackId::LevelStart, "level", 5000 + i);
    ASSERT_TRUE(WaitStored(20));
    EXPECT_TRUE(StepUntilDamageReported(log, [&] { Step(); }));
    StatsWrapper::Shutdown();
    EXPECT_TRUE(KeptAside(dir));
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"level\",\"50%'"), 20)
        << "every event of this run";
    EXPECT_GT(CountRows(dir / "outbox.db", "record LIKE '%old-%'"), 2000)
        << "what still reads of the old file";
}

// A file whose damage the open does not see, and where SQLite's first writes land on a damaged
// page (an input the outbox fuzz target found): what the writer stored before the keeper's check
// failed is unreadable in the file kept aside, and must be stored again in the new one.
TEST_F(ServicesTest, EventsStoredIntoAFileThatTurnsOutDamagedAreStoredAgain) {
    std::filesystem::copy_file(CS_FUZZ_CORPUS "/outbox/write_lands_on_damaged_page.db", dir / "outbox.db");
    anvil::ScopedLogCapture log;
    Start();
    for (int i = 0; i < 10; ++i) StatsWrapper::Track(TrackId::LevelFailed, "level", 7000 + i);
    ASSERT_TRUE(WaitStored(11));
    EXPECT_TRUE(StepUntilDamageReported(log, [&] { Step(); }));
    StatsWrapper::Shutdown();
    Step();
    std::string problems;
    for (const auto& l : log->lines)
        if (l.level != anvil::LogLevel::Info) problems += "\n" + l.text;
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"level\",\"70%'"), 10)
        << "every event of this run" << problems;
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"k\":2%'"), 1) << "the session's start";
}

TEST_F(ServicesTest, TheOutboxKeepsAtMostTheLimitAndDropsTheOldest) {
    Settings(R"({"gameAnalytics": false, "delivery": {"maxStoredEvents": 10}})");
    anvil::ScopedLogCapture log;
    Start();
    for (int i = 0; i < 25; ++i) StatsWrapper::Track(TrackId::LevelStart, "level", i);
    ASSERT_TRUE(WaitStored(25));
    StatsWrapper::Shutdown();
    EXPECT_EQ(CountRows(dir / "outbox.db"), 10);
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%level24%'"), 1) << "the newest stay";
    EXPECT_EQ(CountRows(dir / "outbox.db", "record LIKE '%\"level\",\"0\"%'"), 0) << "the oldest go";
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "oldest were dropped"));
}

TEST(ServicesSettings, ReadsEveryKeyAndNamesEachProblem) {
    const SettingsReadResult good = ReadServicesSettings(
        R"({"analytics": true, "amplitude": {"apiKey": "AMPKEY-1", "url": "https://a"},
            "gameAnalytics": {"gameKey": "GAMEKEY-1", "secretKey": "SECRETKEY-1", "url": "https://g"},
            "remoteConfig": {"url": "http://r"}, "delivery": {"retryBaseSeconds": 0.01, "batchSize": 5}})",
        "s.json");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_TRUE(good.settings.amplitudeReady());
    EXPECT_TRUE(good.settings.gameAnalyticsReady());
    EXPECT_EQ(good.settings.remoteConfigUrl, "http://r");
    EXPECT_EQ(good.warnings.size(), 1u) << "plain http to another machine is worth a warning";
    EXPECT_EQ(good.settings.batchSize, 5);
    EXPECT_DOUBLE_EQ(good.settings.retryBaseSeconds, 0.01);

    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {"{", "s.json: not valid JSON"},
        {R"({"delivery": {"batchSize": 5e588888888}})", "s.json: not valid JSON (a number out of range)"},
        {"[]", "s.json: must hold a JSON object"},
        {R"({"analytics": "yes"})", "s.json: analytics: must be true or false"},
        {R"({"amplitude": {"apiKey": 5}})", "s.json: amplitude.apiKey: must be a string"},
        {R"({"amplitude": 3})", "s.json: amplitude: must be an object (or false)"},
        {R"({"gameAnalytics": {"gameKey": "../xxxxxxxx"}})", "s.json: gameAnalytics.gameKey: may hold only"},
        {R"({"delivery": {"batchSize": 0}})", "s.json: delivery.batchSize: must be between 1 and 2000"},
        {R"({"delivery": {"timeoutSeconds": "x"}})", "s.json: delivery.timeoutSeconds: must be a number"},
    };
    for (const Case& c : cases) {
        const SettingsReadResult r = ReadServicesSettings(c.json, "s.json");
        ASSERT_FALSE(r.errors.empty()) << c.json;
        EXPECT_NE(r.errors.front().find(c.message), std::string::npos) << r.errors.front();
        EXPECT_FALSE(r.settings.amplitudeReady());
        EXPECT_FALSE(r.settings.gameAnalyticsReady());
    }
    const SettingsReadResult typo = ReadServicesSettings(R"({"amplitud": {}})", "s.json");
    ASSERT_EQ(typo.warnings.size(), 1u);
    EXPECT_NE(typo.warnings[0].find("amplitud: unknown key"), std::string::npos);
    // A repeated key: the parser keeps the last one; the reader says which key repeats.
    const SettingsReadResult twice = ReadServicesSettings(
        R"({"delivery": {"batchSize": 5, "batchSize": 7}, "analytics": true})", "s.json");
    ASSERT_EQ(twice.warnings.size(), 1u);
    EXPECT_EQ(twice.warnings[0], "s.json: delivery.batchSize: given more than once; the last one is used");
}

TEST(ServicesSettings, RedactTakesEveryKeyOutOfAText) {
    const SettingsReadResult r = ReadServicesSettings(
        R"({"amplitude": {"apiKey": "AKEY12345", "url": "https://u"}, "gameAnalytics": {"gameKey": "GKEY6789", "secretKey": "SECRET9876"}})",
        "s");
    EXPECT_EQ(r.settings.Redact("AKEY12345 said SECRET9876 to GKEY6789, AKEY12345"),
              "*** said *** to ***, ***");
}
