// The preferences serializer and the progress record: stored forms, read-back rules, defaults
// and keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/content/preferences.h"
#include "engine/core/log.h"
#include "framework/prefs/player_prefs.h"
#include "framework/prefs/save_box.h"

using namespace Hivekit::Prefs;

namespace prefs_fixture {
enum class Mode { Easy, Hard };
inline const anvil::EnumInfo& reflectEnum(Mode) {
    return anvil::enumNames<Mode>("Mode", {{"Easy", Mode::Easy}, {"Hard", Mode::Hard}});
}

struct Record {
    static void PlayerPrefs(PrefsTable<Record>& t) {
        t.PlayerPrefs("i", &Record::i)
            .PlayerPrefs("f", &Record::f)
            .PlayerPrefs("b", &Record::b)
            .PlayerPrefs("s", &Record::s)
            .PlayerPrefs("v2", &Record::v2)
            .PlayerPrefs("v3", &Record::v3)
            .PlayerPrefs("q", &Record::q)
            .PlayerPrefs("c", &Record::c)
            .PlayerPrefs("mode", &Record::mode)
            .PlayerPrefs("floats", &Record::floats)
            .PlayerPrefs("ints", &Record::ints);
    }
    std::int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    anvil::Vec2 v2{0};
    anvil::Vec3 v3{0};
    anvil::Quat q{1, 0, 0, 0};
    anvil::Color c;
    Mode mode = Mode::Easy;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    int notMarked = 9;
};
}  // namespace prefs_fixture

using prefs_fixture::Mode;
using prefs_fixture::Record;

namespace {
class Prefs : public ::testing::Test {
protected:
    Prefs() {
        dir = std::filesystem::temp_directory_path() /
              ("cs_prefs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        store = std::make_unique<anvil::PreferencesStore>(dir);
    }
    ~Prefs() override {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<anvil::PreferencesStore> store;
};
}  // namespace

TEST_F(Prefs, EveryFieldKindRoundTripsInItsStoredForm) {
    Record r;
    r.i = -12;
    r.f = 2.5f;
    r.b = true;
    r.s = "hello world";
    r.v2 = {1.5f, -2};
    r.v3 = {0.25f, 3, -0.1f};
    r.q = anvil::Quat(0.5f, 0.5f, -0.5f, 0.5f);
    r.c = anvil::Color(1, 0, 0.2f, 1);
    r.mode = Mode::Hard;
    r.floats = {0.5f, -1};
    r.ints = {3, 7, 12};
    HivePlayerPrefs::Serialize(r, *store);

    EXPECT_EQ(store->getInt("i", 0), -12);
    EXPECT_EQ(store->getFloat("f", 0), 2.5f);
    EXPECT_EQ(store->getInt("b", 0), 1);
    EXPECT_EQ(store->getString("v2"), "1.5 -2");
    EXPECT_EQ(store->getString("v3"), "0.25 3 -0.1");
    EXPECT_EQ(store->getString("q"), "0.5 -0.5 0.5 0.5");  // x y z w
    EXPECT_EQ(store->getString("c"), "FF0033FF");
    EXPECT_EQ(store->getString("mode"), "Hard");
    EXPECT_EQ(store->getString("floats"), "0.5 -1");
    EXPECT_EQ(store->getString("ints"), "3 7 12");
    EXPECT_FALSE(store->hasKey("notMarked"));

    Record back;
    HivePlayerPrefs::Deserialize(back, *store);
    EXPECT_EQ(back.i, -12);
    EXPECT_EQ(back.f, 2.5f);
    EXPECT_TRUE(back.b);
    EXPECT_EQ(back.s, "hello world");
    EXPECT_EQ(back.v2, r.v2);
    EXPECT_EQ(back.v3, r.v3);
    EXPECT_EQ(back.q, r.q);
    EXPECT_EQ(back.c, anvil::Color(1, 0, 0.2f, 1));
    EXPECT_EQ(back.mode, Mode::Hard);
    EXPECT_EQ(back.floats, r.floats);
    EXPECT_EQ(back.ints, r.ints);
}

TEST_F(Prefs, IntegerArraysReadBackPartByPart) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"", {0}},            // an empty array comes back as {0}
        {"3  7", {3, 0, 7}},  // two spaces: an empty part in between
        {"-4 +2", {-4, 2}},
        {"x 5", {0, 5}},
        {"2147483647 -2147483648 2147483648", {2147483647, -2147483647 - 1, 0}},
        {"1.5 4", {0, 4}},
    };
    for (auto& c : cases) {
        store->setString("ints", c.text);
        Record r;
        HivePlayerPrefs::Deserialize(r, *store);
        EXPECT_EQ(r.ints, c.expected) << "text \"" << c.text << "\"";
    }
    // Nothing stored while the field holds an empty array reads {0} too.
    store->deleteAll();
    Record fresh;
    HivePlayerPrefs::Deserialize(fresh, *store);
    EXPECT_EQ(fresh.ints, std::vector<std::int32_t>{0});
    EXPECT_EQ(fresh.floats, std::vector<float>{0});
}

TEST_F(Prefs, BoolsFromOtherWritersAndMissingKeys) {
    const std::pair<int, bool> cases[] = {{5, true}, {1, true}, {0, false}, {-3, false}};
    for (auto [stored, expected] : cases) {
        store->setInt("b", stored);
        Record r;
        r.b = !expected;
        HivePlayerPrefs::Deserialize(r, *store);
        EXPECT_EQ(r.b, expected) << stored;
    }
    store->deleteAll();
    Record r;
    r.i = 77;
    r.s = "keep";
    r.mode = Mode::Hard;
    r.v3 = {1, 2, 3};
    HivePlayerPrefs::Deserialize(r, *store);
    EXPECT_EQ(r.i, 77);
    EXPECT_EQ(r.s, "keep");
    EXPECT_EQ(r.mode, Mode::Hard);
    EXPECT_EQ(r.v3, anvil::Vec3(1, 2, 3));
    // An unknown enum name (a damaged save) keeps the value rather than failing.
    store->setString("mode", "Nightmare");
    HivePlayerPrefs::Deserialize(r, *store);
    EXPECT_EQ(r.mode, Mode::Hard);
}

TEST_F(Prefs, TinyAndHugeComponentsSurviveTheTextForm) {
    Record r;
    r.v3 = {1e-5f, -3e20f, 0.1f};
    r.floats = {1e-7f, 123456.78f};
    HivePlayerPrefs::Serialize(r, *store);
    EXPECT_EQ(store->getString("v3").find('e'), std::string::npos);  // plain decimals only
    Record back;
    HivePlayerPrefs::Deserialize(back, *store);
    EXPECT_EQ(back.v3, r.v3);
    EXPECT_EQ(back.floats, r.floats);
}

TEST_F(Prefs, DecimalCommasShortVectorsAndSixDigitColours) {
    store->setString("c", "#3366CC");  // no alpha written: opaque
    store->setString("v2", "1,5 -2,25");
    store->setString("v3", "1 2");   // too few parts: zero vector
    store->setString("q", "0 0 1");  // too few parts: identity
    Record r;
    r.v3 = {5, 5, 5};
    r.q = anvil::Quat(0, 1, 0, 0);
    HivePlayerPrefs::Deserialize(r, *store);
    EXPECT_EQ(r.v2, anvil::Vec2(1.5f, -2.25f));
    EXPECT_EQ(r.v3, anvil::Vec3(0));
    EXPECT_EQ(r.q, anvil::Quat(1, 0, 0, 0));
    EXPECT_EQ(r.c, anvil::Color(0.2f, 0.4f, 0.8f, 1));
    store->setString("c", "33cc66");
    HivePlayerPrefs::Deserialize(r, *store);
    EXPECT_EQ(r.c, anvil::Color(0.2f, 0.8f, 0.4f, 1));
}

TEST(PrefsText, FloatParsing) {
    const std::pair<const char*, float> cases[] = {
        {" 1.5 ", 1.5f}, {"1,5", 1.5f}, {"-0.25", -0.25f}, {"2.5-", -2.5f}, {"+3", 3},
        {"$4.5", 4.5f},  {".5", 0.5f},  {"7.", 7},         {"1e5", 0},      {"abc", 0},
        {"", 0},         {"1.2.3", 0},  {"--1", 0},        {"-", 0},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(Text::ParseFloat(text), expected) << "\"" << text << "\"";
    EXPECT_EQ(Text::ParseDouble("0,125"), 0.125);
}

namespace {
class SaveBoxes : public Prefs {};
}  // namespace

TEST_F(SaveBoxes, FirstStartGivesTheDefaults) {
    Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
    EXPECT_EQ(box.levelIndex, 0);
    EXPECT_EQ(box.displayLevelIndex, 1);
    EXPECT_EQ(box.coins, 0);
    EXPECT_EQ(box.craftedItemId, -1);
    EXPECT_EQ(box.lockedWeaponIdInProgress, -1);
    EXPECT_EQ(box.progressOnLockedWeaponInProgress, 0);
    EXPECT_EQ(box.lockedWeapons, std::vector<std::int32_t>{0});
    EXPECT_EQ(box.unlockedWeapons, std::vector<std::int32_t>{0});
}

TEST_F(SaveBoxes, WriteUsesTheRecordKeysAndReachesTheDisk) {
    Korvel::SaveBox box;
    box.levelIndex = 3;
    box.displayLevelIndex = 4;
    box.coins = 250;
    box.craftedItemId = 5;
    box.lockedWeaponIdInProgress = 8;
    box.progressOnLockedWeaponInProgress = 50;
    box.lockedWeapons = {8, 9};
    box.unlockedWeapons = {2, 4};
    Korvel::SaveBoxLoader::Write(box);
    EXPECT_EQ(store->getInt("weaponId", 0), 5);
    EXPECT_EQ(store->getInt("lockedWeaponInProgress", 0), 8);
    EXPECT_EQ(store->getInt("progressOnLockedWeaponInProgress", 0), 50);
    EXPECT_EQ(store->getString("unlockedWeapons"), "2 4");
    EXPECT_EQ(store->getString("lockedWeapons"), "8 9");
    EXPECT_FALSE(store->dirty());  // saved at once

    // A store opened afresh from the same folder (the next run) reads the same record.
    store.reset();
    anvil::PreferencesStore reopened(dir);
    Korvel::SaveBox back = Korvel::SaveBoxLoader::Load();
    EXPECT_EQ(back.levelIndex, 3);
    EXPECT_EQ(back.displayLevelIndex, 4);
    EXPECT_EQ(back.coins, 250);
    EXPECT_EQ(back.craftedItemId, 5);
    EXPECT_EQ(back.lockedWeaponIdInProgress, 8);
    EXPECT_EQ(back.progressOnLockedWeaponInProgress, 50);
    EXPECT_EQ(back.lockedWeapons, (std::vector<std::int32_t>{8, 9}));
    EXPECT_EQ(back.unlockedWeapons, (std::vector<std::int32_t>{2, 4}));
}

TEST_F(SaveBoxes, TheLastWriterWinsForEveryField) {
    Korvel::SaveBox first = Korvel::SaveBoxLoader::Load();
    Korvel::SaveBox second = Korvel::SaveBoxLoader::Load();
    first.coins = 500;
    second.levelIndex = 2;
    Korvel::SaveBoxLoader::Write(first);
    Korvel::SaveBoxLoader::Write(second);
    Korvel::SaveBox now = Korvel::SaveBoxLoader::Load();
    EXPECT_EQ(now.coins, 0);
    EXPECT_EQ(now.levelIndex, 2);

    // A kept record refreshed with Load sees what others wrote in between.
    first.coins = 1;
    Korvel::SaveBoxLoader::Load(first);
    EXPECT_EQ(first.coins, 0);
    EXPECT_EQ(first.levelIndex, 2);
}

// An entry the record cannot read as its type makes the whole file one to keep aside: reading the
// rest would store a record whose fields disagree (coins 250 beside "level 5").
TEST_F(SaveBoxes, AnEntryOfTheWrongTypeKeepsTheFileAsideAndReadsTheDefaults) {
    store.reset();
    std::filesystem::create_directories(dir);
    const std::string text =
        R"({"version": 1, "entries": {"coins": {"float": 750.0}, "levelIndex": {"string": "3"},)"
        R"( "displayLevelIndex": {"int": 5}}})";
    { std::ofstream(dir / "prefs.json") << text; }
    anvil::ScopedLogCapture log;
    store = std::make_unique<anvil::PreferencesStore>(dir);
    Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
    EXPECT_EQ(box.coins, 0);
    EXPECT_EQ(box.levelIndex, 0);
    EXPECT_EQ(box.displayLevelIndex, 1);
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "entry \"coins\" holds a float"));
    ASSERT_FALSE(store->quarantinedFile().empty());
    std::ifstream kept(store->quarantinedFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text);
}

TEST_F(SaveBoxes, ABadLevelIndexIsMendedOnLoadAndStoredMended) {
    struct Case {
        std::int32_t levelIndex, displayLevelIndex;
        std::int32_t mendedIndex, mendedDisplay;
    };
    for (Case c : {Case{-7, 1, 0, 1}, Case{-7, 9, 0, 9}, Case{3, 0, 3, 4}, Case{-2147483647 - 1, -5, 0, 1},
                   Case{2147483647, -1, 2147483647, 2147483647}}) {
        SCOPED_TRACE(std::to_string(c.levelIndex) + " / " + std::to_string(c.displayLevelIndex));
        store->setInt("levelIndex", c.levelIndex);
        store->setInt("displayLevelIndex", c.displayLevelIndex);
        anvil::ScopedLogCapture log;
        Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
        EXPECT_EQ(box.levelIndex, c.mendedIndex);
        EXPECT_EQ(box.displayLevelIndex, c.mendedDisplay);
        EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "mended"));
        EXPECT_EQ(store->getInt("levelIndex"), c.mendedIndex);
        EXPECT_EQ(store->getInt("displayLevelIndex"), c.mendedDisplay);
        store->flushBackgroundSaves();
        anvil::PreferencesStore reread(dir);
        EXPECT_EQ(reread.getInt("levelIndex"), c.mendedIndex);
    }
}

TEST(SaveBoxArithmetic, ProgressStopsAtThe32BitLimit) {
    EXPECT_EQ(Korvel::SaturatingAdd(2147483647, 250), 2147483647);
    EXPECT_EQ(Korvel::SaturatingAdd(2147483600, 250), 2147483647);
    EXPECT_EQ(Korvel::SaturatingAdd(-2147483647 - 1, -1), -2147483647 - 1);
    EXPECT_EQ(Korvel::SaturatingAdd(250, 250), 500);
}
