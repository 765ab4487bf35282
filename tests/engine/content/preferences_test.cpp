// Preferences store: typed round trip, defaults, atomic save under injected faults, corrupt files.
#include "engine/content/preferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/log.h"
#include "test_util.h"

using namespace anvil;
namespace fs = std::filesystem;

TEST(Preferences, TypedEntriesRoundTripThroughTheFile) {
    testutil::TempDir dir;
    {
        PreferencesStore store(dir.path() / "nested" / "data");
        store.setInt("levelIndex", 7);
        store.setInt("min", std::numeric_limits<std::int32_t>::min());
        store.setInt("max", std::numeric_limits<std::int32_t>::max());
        store.setFloat("volume", 0.1f);
        store.setFloat("tiny", 1.17549435e-38f);
        store.setFloat("inf", std::numeric_limits<float>::infinity());
        store.setString("weapons", "3 7 12");
        store.setString("empty", "");
        store.setString("unicode", "Schwert \xe2\x9a\x94 \"quoted\"\n");
        store.setString("temp", "gone");
        store.deleteKey("temp");
        EXPECT_TRUE(store.dirty());
        store.save();
        EXPECT_FALSE(store.dirty());
        EXPECT_EQ(store.filePath(), dir.path() / "nested" / "data" / "prefs.json");
    }
    PreferencesStore again(dir.path() / "nested" / "data");
    EXPECT_EQ(again.getInt("levelIndex", -1), 7);
    EXPECT_EQ(again.getInt("min", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(again.getInt("max", 0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(again.getFloat("volume", 0), 0.1f);  // bit-exact, not approximately
    EXPECT_EQ(again.getFloat("tiny", 0), 1.17549435e-38f);
    EXPECT_TRUE(std::isinf(again.getFloat("inf", 0)));
    EXPECT_EQ(again.getString("weapons", "x"), "3 7 12");
    EXPECT_TRUE(again.hasKey("empty"));
    EXPECT_EQ(again.getString("empty", "default"), "");
    EXPECT_EQ(again.getString("unicode"), "Schwert \xe2\x9a\x94 \"quoted\"\n");
    EXPECT_FALSE(again.hasKey("temp"));
}

TEST(Preferences, MissingKeysAndOtherTypesReadAsTheDefault) {
    testutil::TempDir dir;
    PreferencesStore store(dir.path());
    EXPECT_EQ(store.getInt("coins", 250), 250);
    EXPECT_EQ(store.getFloat("speed", 1.5f), 1.5f);
    EXPECT_EQ(store.getString("weaponId", "none"), "none");
    store.setString("coins", "a lot");
    EXPECT_EQ(store.getInt("coins", 3), 3);
    EXPECT_EQ(store.getFloat("coins", 2.0f), 2.0f);
    store.setInt("coins", 5);  // a set replaces the entry whatever its type was
    EXPECT_EQ(store.getInt("coins", 3), 5);
    EXPECT_EQ(store.getString("coins", "s"), "s");
    store.deleteAll();
    EXPECT_FALSE(store.hasKey("coins"));
}

TEST(Preferences, DeleteAllIsPersistedBySave) {
    testutil::TempDir dir;
    {
        PreferencesStore store(dir.path());
        store.setInt("a", 1);
        store.save();
        store.deleteAll();
        store.save();
    }
    PreferencesStore again(dir.path());
    EXPECT_FALSE(again.hasKey("a"));
}

// A crash at any step before the rename must leave the old record readable and unchanged.
TEST(Preferences, AFaultBeforeTheRenameLeavesTheOldFileIntact) {
    for (const char* step : {"written", "flushed", "renaming"}) {
        SCOPED_TRACE(step);
        testutil::TempDir dir;
        PreferencesStore store(dir.path());
        store.setInt("coins", 100);
        store.save();
        const std::string before = testutil::readFile(store.filePath());

        store.setInt("coins", 999);
        store.setString("weaponId", "star");
        store.setSaveProbe([&](std::string_view at, const fs::path& temp) {
            EXPECT_TRUE(fs::exists(temp));
            if (at == step) throw std::runtime_error("simulated crash");
        });
        EXPECT_THROW(store.save(), std::runtime_error);
        EXPECT_EQ(testutil::readFile(store.filePath()), before);
        EXPECT_TRUE(store.dirty());

        PreferencesStore reopened(dir.path());
        EXPECT_EQ(reopened.getInt("coins", 0), 100);
        EXPECT_FALSE(reopened.hasKey("weaponId"));
        EXPECT_TRUE(reopened.quarantinedFile().empty());

        // The next save goes through and replaces the leftover temporary file.
        store.setSaveProbe(nullptr);
        store.save();
        PreferencesStore after(dir.path());
        EXPECT_EQ(after.getInt("coins", 0), 999);
    }
}

TEST(Preferences, CorruptFilesAreKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"truncated", "{\"version\": 1, \"entries\": {\"coins\": {\"int\": 25"},
        {"not json", "\x01\x02garbage"},
        {"empty file", ""},
        {"wrong shape", "[1, 2, 3]"},
        {"untyped entry", "{\"entries\": {\"coins\": 250}}"},
        {"int out of range", "{\"entries\": {\"coins\": {\"int\": 4294967296}}}"},
        {"int below the range", "{\"entries\": {\"coins\": {\"int\": -4294967296}}}"},
        {"int that would wrap", "{\"entries\": {\"coins\": {\"int\": 18446744073709551615}}}"},
        {"wrong kind", "{\"entries\": {\"coins\": {\"float\": \"lots\"}}}"},
        {"newer version", "{\"version\": 99, \"entries\": {}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        testutil::writeFile(dir / "prefs.json", c.text);
        ScopedLogCapture log;
        PreferencesStore store(dir.path());
        EXPECT_FALSE(store.hasKey("coins"));
        EXPECT_TRUE(log->contains(LogLevel::Error, "prefs.json"));
        ASSERT_FALSE(store.quarantinedFile().empty());
        EXPECT_TRUE(log->contains(LogLevel::Error, store.quarantinedFile().filename().string()));
        EXPECT_EQ(testutil::readFile(store.quarantinedFile()), c.text);
        EXPECT_FALSE(fs::exists(store.filePath()));

        store.setInt("coins", 1);
        store.save();
        EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 1);
        EXPECT_EQ(testutil::readFile(store.quarantinedFile()), c.text);  // still kept
    }
}

TEST(Preferences, ARefusedWriteNamesTheFileAndTheReason) {
    testutil::TempDir dir;
    // The data folder's path is taken by a regular file.
    testutil::writeFile(dir / "blocked", "x");
    PreferencesStore store(dir / "blocked");
    store.setInt("coins", 1);
    try {
        store.save();
        FAIL() << "save should have thrown";
    } catch (const PreferencesError& e) {
        EXPECT_EQ(e.file(), dir / "blocked" / "prefs.json");
        EXPECT_NE(std::string(e.what()).find((dir / "blocked").string()), std::string::npos);
        EXPECT_FALSE(e.reason().empty());
    }

    // prefs.json itself is a folder: the rename is refused and the temporary file is cleaned up.
    testutil::TempDir dir2;
    fs::create_directories(dir2 / "prefs.json" / "inside");
    PreferencesStore store2(dir2.path());
    store2.setInt("coins", 1);
    EXPECT_THROW(store2.save(), PreferencesError);
    EXPECT_FALSE(fs::exists(dir2 / "prefs.json.tmp"));
}

TEST(Preferences, TheNewestLiveStoreIsTheCurrentOne) {
    testutil::TempDir dir;
    EXPECT_EQ(PreferencesStore::currentOrNull(), nullptr);
    EXPECT_THROW(PreferencesStore::current(), std::logic_error);
    {
        PreferencesStore outer(dir / "a");
        EXPECT_EQ(&PreferencesStore::current(), &outer);
        {
            PreferencesStore inner(dir / "b");
            EXPECT_EQ(&PreferencesStore::current(), &inner);
        }
        EXPECT_EQ(&PreferencesStore::current(), &outer);
    }
    EXPECT_EQ(PreferencesStore::currentOrNull(), nullptr);

    // Destroyed out of order: the older store going first neither changes the current one nor
    // leaves it pointing at freed memory later.
    auto older = std::make_unique<PreferencesStore>(dir / "c");
    auto newer = std::make_unique<PreferencesStore>(dir / "d");
    older.reset();
    EXPECT_EQ(&PreferencesStore::current(), newer.get());
    newer.reset();
    EXPECT_EQ(PreferencesStore::currentOrNull(), nullptr);
}

TEST(Preferences, DefaultDataDirFollowsXdgDataHome) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(defaultDataDir(), fs::path("/tmp/xdg-test/craftstrike"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);  // the XDG rules say relative paths are ignored
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(defaultDataDir(), fs::path("/home/player/.local/share/craftstrike"));
    if (oldXdg)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
