// Outbox: the analytics events that are stored but not yet delivered, in one SQLite file in the
// data folder (WAL mode, so the writer and the sender each use their own connection without
// blocking each other). Each row keeps the event and a bit per service that still has to receive
// it; a row goes once every service has it. A file that is not a sound outbox is kept aside
// under a new name, a fresh one is started and every row of the old file that can still be read
// is carried over, so a damaged file never stops the game and costs no healthy event.
//
// What the writer does on its path costs the same at any size of the file: opening checks only
// what it can without reading the whole file (CheckDeep() reads the rest, on another thread), a
// commit never runs a checkpoint (Checkpoint() does, on another connection, without blocking the
// writer), and removing delivered rows goes by id.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/service_event.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Korvel {

class Outbox {
public:
    static constexpr const char* kFileName = "outbox.db";
    // Journal pages after which a checkpoint is due (SQLite's own default for its automatic one).
    static constexpr int kCheckpointPages = 1000;
    // Free space in the file past which Compact() gives it back to the disk.
    static constexpr std::int64_t kCompactBytes = 1 << 20;

    // SQLite found the file damaged (or not a database at all) in the middle of an operation. The
    // owner keeps it aside with Replace() and goes on with a fresh outbox.
    class Damaged : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct PrepareResult {
        std::unique_ptr<Outbox> outbox;
        std::string error;                    // why the file could not be used (empty: fine)
        std::filesystem::path quarantinedTo;  // where a damaged file was moved (empty: none)
        std::int64_t carriedOver = 0;         // rows of the damaged file that the new one holds
    };
    // Opens (or creates) the outbox at aFile: it must be a database holding exactly the outbox's
    // table and indexes, of this version. A file that is not is kept aside (see Replace). Fails
    // only when no file can be made there at all.
    static PrepareResult Prepare(const std::filesystem::path& aFile);
    // Moves aFile and its journal aside as "<aFile>.corrupt-<time>", starts a new outbox at aFile
    // and copies into it every event of the old file that can still be read. aWhy goes into the
    // result's error.
    static PrepareResult Replace(const std::filesystem::path& aFile, const std::string& aWhy);
    // Another connection to an outbox that Prepare made sound. Throws std::runtime_error.
    static std::unique_ptr<Outbox> Connect(const std::filesystem::path& aFile);
    // An outbox in memory, shared by every connection that uses the same name (when the data
    // folder cannot hold a file, the events of this run are still sent).
    static std::unique_ptr<Outbox> ConnectMemory(const std::string& aName);

    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Every operation throws Damaged when the file turns out damaged, std::runtime_error for any
    // other failure (a full disk, a lock held too long).

    // All in one transaction.
    void Append(const std::vector<ServiceEvent>& aEvents);

    struct Row {
        std::int64_t id = 0;
        ServiceEvent event;
    };
    // The oldest rows still owed to aTarget. Rows that cannot be read are removed and counted.
    std::vector<Row> Pending(unsigned aTarget, int aLimit, int& aUnreadableRemoved);
    // aTarget has these rows now (or refused them for good): its bit is cleared.
    void MarkDone(unsigned aTarget, const std::vector<std::int64_t>& aIds);
    std::int64_t Count();
    // At least the number of rows: the span of their ids, read from the two ends of the table.
    std::int64_t CountUpperBound();
    // Removes the oldest rows so that at most aMaxRows stay; returns how many went.
    std::int64_t DropOldest(std::int64_t aMaxRows);

    // The insert ids of the aCount newest events.
    std::vector<std::string> NewestInsertIds(int aCount);
    // Reads the whole file through SQLite's structural check: the problem, or empty when sound.
    std::string CheckDeep();
    // Pages in the journal as of the last commit on this connection.
    int JournalPages() const { return journalPages_.load(); }
    // Copies committed pages from the journal into the file without taking the write lock; with
    // aTruncate, waits for the other connections and empties the journal file as well.
    void Checkpoint(bool aTruncate = false);
    // When the file holds far more free pages than rows (after a burst was trimmed or delivered),
    // gives them back to the disk; returns the pages that were free (0: nothing to do).
    std::int64_t Compact();
    // The file was moved aside under this connection: closing it must not copy its journal into
    // it, nor delete the journal by name (which is now the new outbox's journal).
    void Abandon();
    // Pages this connection has read from the file or found in its cache so far (what its
    // operations cost; the tests hold the writer's path to a size-independent figure with it).
    std::int64_t PagesTouched();

private:
    explicit Outbox(sqlite3* aDb);
    static sqlite3* OpenRaw(const std::string& aName, int aFlags, std::string& aError);
    static int OnCommit(void* aSelf, sqlite3* aDb, const char* aName, int aPages);
    void Setup();
    void Exec(const char* aSql);
    sqlite3_stmt* Statement(int aIndex, const char* aSql);
    [[noreturn]] void Fail(const char* aWhat);
    [[noreturn]] void Fail(const std::string& aWhat, int aCode);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[9] = {};
    std::atomic<int> journalPages_{0};
};

}  // namespace Korvel
