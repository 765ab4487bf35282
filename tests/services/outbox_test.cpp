// The outbox on its own: what the writer's path costs at any size of the file (an event handed
// over is committed within milliseconds however large the outbox has grown, because nothing on
// that path reads the whole file, waits for a checkpoint or scans the table), and what becomes of
// a damaged or foreign file: kept aside with a clear error, a new outbox started, and every event
// of the old file that still reads carried over.
#include "services/outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services_fixture.h"

using Korvel::Outbox;
using Korvel::ServiceEvent;
namespace fs = std::filesystem;

namespace {

ServiceEvent Event(int aN) {
    ServiceEvent e;
    e.name = "LevelStart";
    e.properties = {{"level", std::to_string(aN)}};
    e.designId = "LevelStart:level" + std::to_string(aN);
    e.insertId = "id-" + std::to_string(aN);
    e.timeMs = 1766600000000 + aN;
    return e;
}

// An outbox file of aRows events, closed (so its journal is copied into it).
void MakeOutbox(const fs::path& aFile, int aRows) {
    auto r = Outbox::Prepare(aFile);
    ASSERT_TRUE(r.outbox) << r.error;
    std::vector<ServiceEvent> events;
    for (int i = 0; i < aRows; ++i) events.push_back(Event(i));
    r.outbox->Append(events);
}

void Sql(const fs::path& aFile, const char* aSql) {
    sqlite3* db = nullptr;
    sqlite3_open(aFile.c_str(), &db);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, aSql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Overwrites one page of a closed database file with bytes no page can hold.
void DamagePage(const fs::path& aFile, int aPage) {
    std::fstream f(aFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(aPage) * 4096);
    const std::string junk(4096, '\xA5');
    f.write(junk.data(), std::streamsize(junk.size()));
}

std::vector<std::string> InsertIds(Outbox& aBox, unsigned aTarget) {
    int unreadable = 0;
    std::vector<std::string> ids;
    for (const auto& r : aBox.Pending(aTarget, 1000000, unreadable)) ids.push_back(r.event.insertId);
    return ids;
}

bool Contains(const std::vector<std::string>& aIds, const std::string& aId) {
    return std::find(aIds.begin(), aIds.end(), aId) != aIds.end();
}

class OutboxFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = services_test::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        file = dir / Outbox::kFileName;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<fs::path> KeptAside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("outbox.db.corrupt-", 0) == 0 &&
                e.path().filename().string().find("-wal") == std::string::npos &&
                e.path().filename().string().find("-shm") == std::string::npos)
                out.push_back(e.path());
        return out;
    }
    fs::path dir, file;
};

}  // namespace

// What the writer does (open at start, commit an event) and what the sender does while holding
// the write lock (mark a batch delivered) read a handful of pages, the same for 20 rows as for
// 20,000. Reading the whole file at open, or scanning the table for delivered rows, made the
// events handed over meanwhile wait in memory, where a kill loses them.
TEST_F(OutboxFile, TheWritersPathReadsAHandfulOfPagesAtAnySize) {
    for (const int rows : {20, 20000}) {
        SCOPED_TRACE(rows);
        fs::remove_all(dir);
        fs::create_directories(dir);
        MakeOutbox(file, rows);

        auto opened = Outbox::Prepare(file);
        ASSERT_TRUE(opened.outbox) << opened.error;
        ASSERT_TRUE(opened.error.empty()) << opened.error;
        Outbox& writer = *opened.outbox;
        const std::int64_t atOpen = writer.PagesTouched();
        EXPECT_LE(atOpen, 12) << "opening must not read the whole file";

        writer.Append({Event(rows)});
        const std::int64_t atCommit = writer.PagesTouched() - atOpen;
        EXPECT_LE(atCommit, 24);

        auto sender = Outbox::Connect(file);
        const std::int64_t before = sender->PagesTouched();
        sender->MarkDone(Korvel::kTargetAll, {1, 2});
        EXPECT_LE(sender->PagesTouched() - before, 40) << "marking a batch must not scan the table";
        EXPECT_EQ(sender->Count(), rows - 1) << "the two rows owed to nobody are gone";
        EXPECT_GE(sender->CountUpperBound(), rows - 1);
    }
}

// A commit writes to the journal and returns; copying the journal into the file, with its wait
// for the disk, happens on another connection (the keeper's) and does not block the writer.
TEST_F(OutboxFile, CommitsLeaveTheCheckpointToAnotherConnection) {
    auto opened = Outbox::Prepare(file);
    ASSERT_TRUE(opened.outbox);
    Outbox& writer = *opened.outbox;
    const auto fileSize = fs::file_size(file);
    int n = 0;
    while (writer.JournalPages() < Outbox::kCheckpointPages + 100) {
        std::vector<ServiceEvent> batch;
        for (int i = 0; i < 20; ++i) batch.push_back(Event(n++));
        writer.Append(batch);
    }
    EXPECT_EQ(fs::file_size(file), fileSize) << "the writer's commits ran a checkpoint";

    auto keeper = Outbox::Connect(file);
    keeper->Checkpoint();
    EXPECT_GT(fs::file_size(file), fileSize) << "the keeper's checkpoint copied the journal";
    writer.Append({Event(n++)});
    EXPECT_LT(writer.JournalPages(), 100) << "once copied, the journal starts over";
    EXPECT_EQ(keeper->Count(), n);
}

// Files that are not a sound outbox: each is kept aside with a clear error, a new outbox is
// started, and the events of the old one that still read are carried over.
TEST_F(OutboxFile, AFileThatIsNotASoundOutboxIsKeptAsideAndWhatReadsIsCarriedOver) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path&);
        const char* error;  // in the error, at open; empty: found by the full check
        int carried;        // events carried over (-1: some, not all)
    };
    const Case cases[] = {
        {"not a database", [](const fs::path& f) { services_test::WriteFile(f, std::string(4096, 'x')); },
         "not a database", 0},
        {"a trigger that empties the table",
         [](const fs::path& f) {
             MakeOutbox(f, 5);
             Sql(f, "CREATE TRIGGER gone AFTER INSERT ON events BEGIN DELETE FROM events; END;");
         },
         "trigger \"gone\"", 5},
        {"another table of that name",
         [](const fs::path& f) { Sql(f, "CREATE TABLE events(id INTEGER PRIMARY KEY, x NOT NULL);"); },
         "table \"events\"", 0},
        {"another version",
         [](const fs::path& f) {
             MakeOutbox(f, 3);
             Sql(f, "PRAGMA user_version=7");
         },
         "another version", 0},
        {"row ids used up",
         [](const fs::path& f) {
             MakeOutbox(f, 2);
             Sql(f, "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'events'");
         },
         "row ids are used up", 2},
        {"a header SQLite opens for reading only",
         [](const fs::path& f) {
             MakeOutbox(f, 2);
             std::fstream h(f, std::ios::in | std::ios::out | std::ios::binary);
             h.seekp(18);
             h.put('\x03');  // the file format version needed to write
         },
         "readonly", 2},
        {"a damaged page in the middle",
         [](const fs::path& f) {
             MakeOutbox(f, 3000);
             DamagePage(f, 120);
         },
         "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.spoil(file);
        auto r = Outbox::Prepare(file);
        ASSERT_TRUE(r.outbox);
        if (*c.error == '\0') {
            // The open does not read the whole file; the keeper's full check finds the damage.
            ASSERT_TRUE(r.error.empty()) << r.error;
            const std::string problem = r.outbox->CheckDeep();
            ASSERT_FALSE(problem.empty());
            r.outbox.reset();
            r = Outbox::Replace(file, problem);
            ASSERT_TRUE(r.outbox);
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
        ASSERT_EQ(KeptAside().size(), 1u);
        EXPECT_EQ(r.quarantinedTo, KeptAside()[0]);
        if (c.carried >= 0) {
            EXPECT_EQ(r.carriedOver, c.carried);
        } else {
            EXPECT_GT(r.carriedOver, 2000) << "the rows before and after the damaged page";
            EXPECT_LE(r.carriedOver, 3000);
        }
        EXPECT_EQ(r.outbox->Count(), r.carriedOver);
        // The new outbox works, and the newest event of the old one is among the first to go.
        r.outbox->Append({Event(99999)});
        const auto ids = InsertIds(*r.outbox, Korvel::kTargetAmplitude);
        EXPECT_TRUE(Contains(ids, "id-99999"));
        if (c.carried != 0) {
            EXPECT_TRUE(Contains(ids, c.carried > 0 ? "id-" + std::to_string(c.carried - 1) : "id-2999"));
        }
        EXPECT_TRUE(r.outbox->CheckDeep().empty());
    }
}

// One stored row that cannot be read is removed and counted; the rows around it still go.
TEST_F(OutboxFile, AnUnreadableRowIsRemovedAndTheOthersStillGo) {
    MakeOutbox(file, 2);
    Sql(file, "INSERT INTO events(created_ms, pending, record) VALUES(1, 3, '{\"k\":0,\"n\":')");
    auto r = Outbox::Prepare(file);
    ASSERT_TRUE(r.outbox);
    r.outbox->Append({Event(2)});
    int unreadable = 0;
    const auto rows = r.outbox->Pending(Korvel::kTargetGameAnalytics, 10, unreadable);
    EXPECT_EQ(unreadable, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].event.insertId, "id-2");
    EXPECT_EQ(r.outbox->Count(), 3);
}
