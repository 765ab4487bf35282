// Preferences store: typed round trip, defaults, atomic save under injected faults, corrupt files,
// saves that cannot be read (never overwritten), data folders that cannot be written, two
// stores saving into one folder, and saves on the writer thread.
#include "engine/content/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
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

TEST(Preferences, BackgroundSavesLandInOrderAndAFailureIsReportedByTheNextCall) {
    testutil::TempDir dir;
    {
        PreferencesStore store(dir.path());
        // Many saves in a row: whichever are coalesced, the file ends with the last one.
        for (int i = 1; i <= 50; ++i) {
            store.setInt("coins", i);
            store.saveInBackground();
            EXPECT_FALSE(store.dirty());
        }
        store.flushBackgroundSaves();
        EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 50);

        // A save on the calling thread waits for the background one, so it is never overwritten.
        store.setInt("coins", 60);
        store.saveInBackground();
        store.setInt("coins", 61);
        store.save();
        EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 61);

        // The disk refuses a background save: the old file stays whole, and the next call says so
        // after queueing its own save, which goes through.
        store.setSaveProbe([](std::string_view at, const fs::path&) {
            if (at == "flushed") throw std::runtime_error("simulated flush failure");
        });
        store.setInt("coins", 70);
        // Reported by this call when the writer is done already, else by the next one.
        bool reported = false;
        try {
            store.saveInBackground();
            store.flushBackgroundSaves();
        } catch (const PreferencesError& e) {
            reported = true;
            EXPECT_NE(std::string(e.what()).find("simulated flush failure"), std::string::npos) << e.what();
            EXPECT_EQ(e.file(), store.filePath());
        }
        EXPECT_TRUE(reported) << "the refused save was not reported";
        EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 61);
        store.setSaveProbe(nullptr);
        store.setInt("coins", 80);
        EXPECT_NO_THROW(store.saveInBackground());  // the failure was reported once only
        // The destructor waits for the last save.
    }
    EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 80);
}

TEST(Preferences, CorruptFilesAreKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"text after a NUL byte", std::string(R"({"version": 1, "entries": {}})") + '\0' + "garbage"},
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
        {"version past 32 bits", "{\"version\": 4294967297, \"entries\": {}}"},
        {"version 2^64 - 1", "{\"version\": 18446744073709551615, \"entries\": {}}"},
        {"negative version", "{\"version\": -7, \"entries\": {}}"},
        {"version 0", "{\"version\": 0, \"entries\": {}}"},
        {"float beyond a float", "{\"entries\": {\"volume\": {\"float\": 1e300}}}"},
        {"number beyond a double", "{\"entries\": {\"volume\": {\"float\": 1e400}}}"},
        {"nested past the limit",
         "{\"entries\": {\"volume\": {\"float\": " + std::string(100000, '[') + "}}}"},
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

namespace {
// Runs `check` in a child process without root's rights (permission checks do not apply to
// root); it returns what went wrong, or an empty string.
void unprivileged(const std::function<std::string()>& check) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string why;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            why = "cannot drop root's rights";
        if (why.empty()) why = check();
        if (::write(pipefd[1], why.data(), why.size()) < 0) _exit(2);
        _exit(why.empty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    std::string why;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) why.append(buf, std::size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << why;
}

// An error line holding every fragment, or the whole log for the message.
std::string missingFrom(const CaptureSink& log, std::initializer_list<std::string> fragments) {
    for (auto& line : log.lines) {
        if (line.level != LogLevel::Error) continue;
        bool all = true;
        for (auto& f : fragments) all = all && line.text.find(f) != std::string::npos;
        if (all) return {};
    }
    std::string text = "no error line holds all of:";
    for (auto& f : fragments) text += " [" + f + "]";
    for (auto& line : log.lines) text += "\n  " + line.text;
    return text;
}
}  // namespace

// Data folders that cannot take a save are found at start, said once with the real reason, and
// the game plays on without saving (save() neither writes nor throws).
TEST(Preferences, AnUnwritableDataFolderIsReportedOnceAndSavingStops) {
    testutil::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    testutil::writeFile(dir / "file", "x");
    fs::create_directories(dir / "readonly");
    ::chmod((dir / "readonly").c_str(), 0555);
    fs::create_directories(dir / "unsearchable");
    testutil::writeFile(dir / "unsearchable/prefs.json",
                        R"({"version": 1, "entries": {"coins": {"int": 7}}})");
    ::chmod((dir / "unsearchable").c_str(), 0666);
    struct Case {
        const char* name;
        fs::path dataDir;
        std::string reason;
    };
    const Case cases[] = {
        {"a file", dir / "file", "is a file, not a folder"},
        {"a read-only folder", dir / "readonly", "Permission denied"},
        {"a missing parent that cannot be made", dir / "readonly/missing/craftstrike", "Permission denied"},
        {"a folder that cannot be searched", dir / "unsearchable", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unprivileged([&]() -> std::string {
            ScopedLogCapture log;
            PreferencesStore store(c.dataDir);
            if (!store.savingDisabled()) return "saving was not turned off";
            if (auto m = missingFrom(log.sink(), {c.dataDir.string(), c.reason, "without saving"});
                !m.empty())
                return m;
            store.setInt("coins", 1);
            try {
                store.save();
                store.save();
            } catch (const std::exception& e) {
                return std::string("save threw: ") + e.what();
            }
            if (log->count(LogLevel::Error) != 1)
                return "said " + std::to_string(log->count(LogLevel::Error)) + " times";
            return {};
        });
    }
    // Nothing was written anywhere, and the unreachable record is still there.
    EXPECT_EQ(testutil::readFile(dir / "file"), "x");
    EXPECT_TRUE(fs::is_empty(dir / "readonly"));
    ::chmod((dir / "unsearchable").c_str(), 0755);
    EXPECT_EQ(testutil::readFile(dir / "unsearchable/prefs.json"),
              R"({"version": 1, "entries": {"coins": {"int": 7}}})");
    ::chmod((dir / "readonly").c_str(), 0755);
}

// A save that cannot be read is never overwritten: it is moved aside when the folder allows,
// and otherwise it stays and saving stops.
TEST(Preferences, ASaveThatCannotBeReadIsKeptAsideOrLeftUntouched) {
    const std::string record = R"({"version": 1, "entries": {"coins": {"int": 4200}}})";
    testutil::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    fs::create_directories(dir / "writable");
    fs::create_directories(dir / "locked");
    for (const char* sub : {"writable", "locked"}) {
        testutil::writeFile(dir / sub / "prefs.json", record);
        ::chmod((dir / sub / "prefs.json").c_str(), 0200);
    }
    ::chmod((dir / "writable").c_str(), 0777);
    ::chmod((dir / "locked").c_str(), 0555);
    unprivileged([&]() -> std::string {
        ScopedLogCapture log;
        PreferencesStore store(dir / "writable");
        if (store.quarantinedFile().empty()) return "the unreadable save was not moved aside";
        if (auto m = missingFrom(log.sink(), {"prefs.json", "cannot be read", "Permission denied",
                                              store.quarantinedFile().filename().string()});
            !m.empty())
            return m;
        store.setInt("coins", 1);
        store.save();
        return {};
    });
    unprivileged([&]() -> std::string {
        ScopedLogCapture log;
        PreferencesStore store(dir / "locked");
        if (!store.savingDisabled()) return "saving over the unreadable save was not refused";
        if (auto m = missingFrom(log.sink(), {"prefs.json", "Permission denied", "left as it is"});
            !m.empty())
            return m;
        store.setInt("coins", 1);
        store.save();
        return {};
    });
    ::chmod((dir / "locked").c_str(), 0755);
    for (const char* sub : {"writable", "locked"})
        for (auto& e : fs::directory_iterator(dir / sub)) ::chmod(e.path().c_str(), 0644);
    EXPECT_EQ(testutil::readFile(dir / "locked/prefs.json"), record);
    int asideWithRecord = 0;
    for (auto& e : fs::directory_iterator(dir / "writable"))
        if (e.path().filename().string().starts_with("prefs.json.corrupt-"))
            asideWithRecord += testutil::readFile(e.path()) == record;
    EXPECT_EQ(asideWithRecord, 1);
    EXPECT_EQ(PreferencesStore(dir / "writable").getInt("coins", 0), 1);
}

// prefs.json as a dangling link, a link loop or a folder: each is said with its reason and moved
// aside, and the game saves afresh.
TEST(Preferences, LinksAndFoldersInPlaceOfTheSaveAreMovedAsideWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"dangling link", [](const fs::path& d) { fs::create_symlink(d / "gone.json", d / "prefs.json"); },
         "does not exist"},
        {"looping link", [](const fs::path& d) { fs::create_symlink(d / "prefs.json", d / "prefs.json"); },
         "cannot be followed"},
        {"folder", [](const fs::path& d) { fs::create_directories(d / "prefs.json/inside"); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        c.make(dir.path());
        ScopedLogCapture log;
        PreferencesStore store(dir.path());
        EXPECT_EQ(missingFrom(log.sink(), {"prefs.json", c.reason, "kept as"}), "");
        EXPECT_EQ(log->count(LogLevel::Error), 1u);
        ASSERT_FALSE(store.quarantinedFile().empty());
        EXPECT_TRUE(fs::exists(fs::symlink_status(store.quarantinedFile())));
        store.setInt("coins", 3);
        EXPECT_NO_THROW(store.save());
        EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 3);
    }
}

// Two copies of the game saving into one folder each write their own temporary file, so both
// saves go through and the file holds one whole record; leftovers of dead processes go at start.
TEST(Preferences, TwoStoresSavingIntoOneFolderDoNotShareATemporaryFile) {
    testutil::TempDir dir;
    PreferencesStore a(dir.path()), b(dir.path());
    a.setInt("coins", 1);
    b.setInt("coins", 2);
    a.setSaveProbe([&](std::string_view step, const fs::path&) {
        if (step == "written") {
            EXPECT_NO_THROW(b.save());  // b saves while a's temporary file is open
        }
    });
    EXPECT_NO_THROW(a.save());
    EXPECT_EQ(PreferencesStore(dir.path()).getInt("coins", 0), 1);

    pid_t child = ::fork();
    if (child == 0) _exit(0);
    ::waitpid(child, nullptr, 0);
    const fs::path deadTemp = dir / ("prefs.json.tmp-" + std::to_string(child) + "-0");
    const fs::path ownTemp = dir / ("prefs.json.tmp-" + std::to_string(::getpid()) + "-999999");
    testutil::writeFile(deadTemp, "{");
    testutil::writeFile(dir / "prefs.json.tmp", "{");
    testutil::writeFile(ownTemp, "{");
    PreferencesStore reopened(dir.path());
    EXPECT_FALSE(fs::exists(deadTemp));
    EXPECT_FALSE(fs::exists(dir / "prefs.json.tmp"));
    EXPECT_TRUE(fs::exists(ownTemp));  // a live process's save may be under way
    EXPECT_EQ(reopened.getInt("coins", 0), 1);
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

TEST(Preferences, ARepeatedKeyIsUsedAndSaidByName) {
    testutil::TempDir dir;
    const std::string text =
        R"({"version": 1, "entries": {"coins": {"int": 5}, "levelIndex": {"int": 2}, "coins": {"int": 750}}})";
    testutil::writeFile(dir / "prefs.json", text);
    ScopedLogCapture log;
    PreferencesStore store(dir.path());
    EXPECT_EQ(store.getInt("coins"), 750);  // the last one, as before
    EXPECT_TRUE(log->contains(LogLevel::Warning, "\"entries.coins\" more than once"));
    EXPECT_FALSE(log->contains(LogLevel::Warning, "levelIndex"));
    EXPECT_TRUE(store.quarantinedFile().empty());
}

TEST(Preferences, AFileAReaderRefusesIsKeptAsideAsADamagedOne) {
    testutil::TempDir dir;
    const std::string text = R"({"version": 1, "entries": {"coins": {"float": 750.0}}})";
    testutil::writeFile(dir / "prefs.json", text);
    ScopedLogCapture log;
    PreferencesStore store(dir.path());
    ASSERT_EQ(store.typeOf("coins"), PreferencesStore::EntryType::Float);
    EXPECT_FALSE(store.typeOf("levelIndex"));
    store.refuseFile("entry \"coins\" holds a float");
    EXPECT_FALSE(store.hasKey("coins"));
    ASSERT_FALSE(store.quarantinedFile().empty());
    EXPECT_EQ(testutil::readFile(store.quarantinedFile()), text);
    EXPECT_TRUE(log->contains(LogLevel::Error, "entry \"coins\" holds a float"));
    EXPECT_FALSE(store.savingDisabled());
}
