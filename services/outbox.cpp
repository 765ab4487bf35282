#include "services/outbox.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace Korvel {

namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " created_ms INTEGER NOT NULL,"
    " pending INTEGER NOT NULL,"
    " record TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS events_amplitude ON events(id) WHERE (pending & 1) != 0;"
    "CREATE INDEX IF NOT EXISTS events_gameanalytics ON events(id) WHERE (pending & 2) != 0;";

// The objects an outbox holds, as SQLite keeps their text. A file with anything else in it (another
// index, a trigger, a view, a table of that name with other columns) is not an outbox: writing to
// it could fail on every insert, or do more than insert.
struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
};
constexpr SchemaObject kObjects[] = {
    {"table", "events",
     "CREATE TABLE events( id INTEGER PRIMARY KEY AUTOINCREMENT, created_ms INTEGER NOT NULL, pending "
     "INTEGER "
     "NOT NULL, record TEXT NOT NULL)"},
    {"table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"index", "events_amplitude", "CREATE INDEX events_amplitude ON events(id) WHERE (pending & 1) != 0"},
    {"index", "events_gameanalytics",
     "CREATE INDEX events_gameanalytics ON events(id) WHERE (pending & 2) != 0"},
};

// Row ids this close to the end of the range leave no room for new events.
constexpr std::int64_t kLastUsableId = std::int64_t(1) << 62;

struct Stmt {
    sqlite3_stmt* s;
    explicit Stmt(sqlite3_stmt* aS) : s(aS) {}
    ~Stmt() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

bool IsDamage(int aCode) {
    const int primary = aCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Failures that say nothing about the file: another program holding a lock, the disk. Anything
// else met while opening a file ("unsupported file format", "malformed database schema", a file
// that can only be read, "out of memory" for a schema whose sizes are made up) means it is not a
// sound outbox; what still reads of it is carried over.
bool IsTransient(int aCode) {
    switch (aCode & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_FULL:
        case SQLITE_INTERRUPT:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
    }
}

std::string Stamp() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Waits for a lock held by another connection in short steps: the writer must not oversleep a
// lock the sender holds for a millisecond. Gives up after about five seconds.
int WaitForLock(void*, int aCount) {
    if (aCount >= 200 + 5000) return 0;
    std::this_thread::sleep_for(aCount < 200 ? std::chrono::microseconds(100) : std::chrono::milliseconds(1));
    return 1;
}

// Why the open file is not an outbox of this version, or empty when it is one (or is empty). Reads
// the header and the schema only, so it costs the same for any size of file.
// aFileAtFault tells a file that is not a sound outbox from a failure to read it at all (a lock
// held too long, the disk), which is no reason to set the file aside.
std::string CheckShape(sqlite3* db, int& aVersion, bool& aFileAtFault) {
    aVersion = 0;
    aFileAtFault = true;
    sqlite3_stmt* s = nullptr;
    auto failure = [&]() {
        std::string why = sqlite3_errmsg(db);
        aFileAtFault = !IsTransient(sqlite3_extended_errcode(db));
        sqlite3_finalize(s);
        s = nullptr;
        return why;
    };
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &s, nullptr) != SQLITE_OK)
        return failure();
    int found = 0, rc;
    std::string problem;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
        bool ours = false;
        for (const SchemaObject& o : kObjects)
            ours = ours || (type && name && sql && std::strcmp(type, o.type) == 0 &&
                            std::strcmp(name, o.name) == 0 && std::strcmp(sql, o.sql) == 0);
        if (!ours && problem.empty())
            problem = std::string("holds ") + (type ? type : "an object") + " \"" + (name ? name : "") +
                      "\", which is not part of an outbox";
        found += ours;
    }
    if (rc != SQLITE_DONE) return failure();
    sqlite3_finalize(s);
    s = nullptr;
    if (!problem.empty()) return problem;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK) return failure();
    if (sqlite3_step(s) == SQLITE_ROW) aVersion = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    s = nullptr;
    if (aVersion != 0 && aVersion != kSchemaVersion)
        return "written by another version of the game (schema " + std::to_string(aVersion) + ")";
    if (found == 0) return {};
    if (sqlite3_prepare_v2(db, "SELECT seq FROM sqlite_sequence WHERE name = 'events'", -1, &s, nullptr) !=
        SQLITE_OK)
        return failure();
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) >= kLastUsableId) problem = "its row ids are used up";
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure();
    sqlite3_finalize(s);
    return problem;
}

void MoveAside(const std::filesystem::path& aFile, std::filesystem::path& aTo) {
    std::error_code ec;
    aTo = aFile;
    aTo += ".corrupt-" + Stamp();
    for (int n = 2; std::filesystem::exists(aTo, ec); ++n) {
        aTo = aFile;
        aTo += ".corrupt-" + Stamp() + "-" + std::to_string(n);
    }
    std::filesystem::rename(aFile, aTo, ec);
    if (ec) {
        aTo.clear();
        std::filesystem::remove(aFile, ec);
    }
    // The journal files belong to the damaged file; a fresh outbox must not replay them.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path side = aFile;
        side += suffix;
        if (!std::filesystem::exists(side, ec)) continue;
        std::filesystem::path sideTo = aTo.empty() ? std::filesystem::path() : aTo;
        if (!sideTo.empty()) {
            sideTo += suffix;
            std::filesystem::rename(side, sideTo, ec);
        }
        if (sideTo.empty() || ec) std::filesystem::remove(side, ec);
    }
}

// Stops a statement over a hostile file that would run for ever.
int SalvageBudget(void* aDeadline) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(aDeadline);
}

}  // namespace

sqlite3* Outbox::OpenRaw(const std::string& aName, int aFlags, std::string& aError) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(aName.c_str(), &db, aFlags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        aError = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // The file is outside input: nothing in it may run code of its own (triggers, views, functions
    // named in its schema), and damage found while reading is reported, never followed.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_exec(db, "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0;", nullptr, nullptr, nullptr);
    sqlite3_busy_handler(db, WaitForLock, nullptr);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

Outbox::Outbox(sqlite3* aDb) : db_(aDb) {}

Outbox::~Outbox() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

int Outbox::OnCommit(void* aSelf, sqlite3*, const char*, int aPages) {
    static_cast<Outbox*>(aSelf)->journalPages_ = aPages;
    return SQLITE_OK;
}

// Every connection to a file: a commit writes to the journal and returns; the checkpoint that
// copies the journal into the file (and waits for the disk) runs where Checkpoint() is called. A
// commit is on disk as soon as the write returns, so a killed game keeps it; synchronous=NORMAL
// leaves only a power cut able to take the last commits.
void Outbox::Setup() {
    // The journal is cut back to 4 MB once a checkpoint has copied it: a burst of events must not
    // leave a journal of its size behind.
    Exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=4194304;");
    sqlite3_wal_hook(db_, &Outbox::OnCommit, this);
}

void Outbox::Fail(const char* aWhat) {
    Fail(aWhat, sqlite3_extended_errcode(db_));
}

void Outbox::Fail(const std::string& aWhat, int aCode) {
    const std::string msg = aWhat + ": " + sqlite3_errmsg(db_);
    if (IsDamage(aCode)) throw Damaged(msg);
    throw std::runtime_error(msg);
}

void Outbox::Exec(const char* aSql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, aSql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        if (IsDamage(sqlite3_extended_errcode(db_))) throw Damaged(msg);
        throw std::runtime_error(msg);
    }
}

sqlite3_stmt* Outbox::Statement(int aIndex, const char* aSql) {
    if (!statements_[aIndex] && sqlite3_prepare_v3(db_, aSql, -1, SQLITE_PREPARE_PERSISTENT,
                                                   &statements_[aIndex], nullptr) != SQLITE_OK)
        Fail("outbox statement");
    return statements_[aIndex];
}

Outbox::PrepareResult Outbox::Prepare(const std::filesystem::path& aFile) {
    std::error_code ec;
    if (aFile.has_parent_path()) std::filesystem::create_directories(aFile.parent_path(), ec);
    std::string error;
    sqlite3* db = OpenRaw(aFile.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) {
        PrepareResult r;
        r.error = error;
        // SQLite says "file is not a database" and the like: keep the file for whoever wants to
        // look at it, and start over with an empty outbox.
        if (std::filesystem::exists(aFile, ec)) return Replace(aFile, error);
        return r;
    }
    std::unique_ptr<Outbox> box(new Outbox(db));
    int version = 0;
    bool atFault = true;
    std::string problem = CheckShape(db, version, atFault);
    if (problem.empty()) {
        try {
            // Set before the first table exists (a file of this version has one already): the
            // pages trimmed or delivered rows leave can then be given back in small steps.
            if (version == 0) box->Exec("PRAGMA auto_vacuum=INCREMENTAL;");
            box->Exec("PRAGMA journal_mode=WAL;");
            box->Setup();
            box->Exec(kSchema);
            // Always written, even when it is already there: a file SQLite opens only for reading
            // (a header from a later file format, a file without write permission) shows here
            // and not at the first event.
            box->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            PrepareResult r;
            r.outbox = std::move(box);
            return r;
        } catch (const std::runtime_error& e) {
            problem = e.what();
            atFault = !IsTransient(sqlite3_extended_errcode(db));
        }
    }
    box.reset();
    if (!atFault || !std::filesystem::exists(aFile, ec)) {
        PrepareResult r;
        r.error = problem;
        return r;
    }
    return Replace(aFile, problem);
}

Outbox::PrepareResult Outbox::Replace(const std::filesystem::path& aFile, const std::string& aWhy) {
    PrepareResult r;
    r.error = aWhy;
    std::error_code ec;
    MoveAside(aFile, r.quarantinedTo);
    std::string error;
    sqlite3* db = OpenRaw(aFile.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) {
        r.error += "; a new outbox cannot be made: " + error;
        return r;
    }
    std::unique_ptr<Outbox> box(new Outbox(db));
    try {
        box->Exec("PRAGMA auto_vacuum=INCREMENTAL;");
        box->Exec("PRAGMA journal_mode=WAL;");
        box->Setup();
        box->Exec(kSchema);
        box->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } catch (const std::runtime_error& e) {
        r.error += std::string("; a new outbox cannot be made: ") + e.what();
        return r;
    }
    if (!r.quarantinedTo.empty()) {
        // Whatever of the old file still reads: from the start up to the first damaged page, and
        // from the end back down to it. Any file of this version (or none) with the outbox's
        // columns: with triggers and views off, reading it runs nothing of its own, and each
        // record is decoded before it is kept. It is read from a copy: the sender or the keeper
        // may still have the file open under its old name (SQLite then fails to open it a second
        // time with an I/O error), and the file kept aside stays exactly as it was found.
        const std::filesystem::path copy = std::filesystem::path(r.quarantinedTo) += ".read";
        std::filesystem::copy_file(r.quarantinedTo, copy, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        for (const char* suffix : {"-wal"}) {
            std::filesystem::path side = std::filesystem::path(r.quarantinedTo) += suffix;
            if (std::filesystem::exists(side, ec))
                std::filesystem::copy_file(side, std::filesystem::path(copy) += suffix,
                                           std::filesystem::copy_options::overwrite_existing, ec);
        }
        sqlite3* old = OpenRaw(copy.string(), SQLITE_OPEN_READWRITE, error);
        int version = -1;
        if (old) {
            sqlite3_db_config(old, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_exec(old, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
            sqlite3_stmt* v = nullptr;
            if (sqlite3_prepare_v2(old, "PRAGMA user_version", -1, &v, nullptr) == SQLITE_OK &&
                sqlite3_step(v) == SQLITE_ROW)
                version = sqlite3_column_int(v, 0);
            sqlite3_finalize(v);
        }
        if (old && (version == 0 || version == kSchemaVersion)) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            sqlite3_progress_handler(old, 1000, SalvageBudget, &deadline);
            sqlite3_stmt* forward = nullptr;
            sqlite3_stmt* backward = nullptr;
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(old, "SELECT id, created_ms, pending, record FROM events ORDER BY id", -1,
                               &forward, nullptr);
            sqlite3_prepare_v2(
                old, "SELECT id, created_ms, pending, record FROM events WHERE id > ?1 ORDER BY id DESC", -1,
                &backward, nullptr);
            sqlite3_prepare_v2(
                db, "INSERT OR IGNORE INTO events(id, created_ms, pending, record) VALUES(?1, ?2, ?3, ?4)",
                -1, &insert, nullptr);
            std::int64_t last = 0;
            auto carry = [&](sqlite3_stmt* from, bool aForward) {
                while (from && insert && sqlite3_step(from) == SQLITE_ROW) {
                    const std::int64_t id = sqlite3_column_int64(from, 0);
                    if (aForward) last = id;
                    const int pending = sqlite3_column_int(from, 2) & int(kTargetAll);
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(from, 3));
                    const int size = sqlite3_column_bytes(from, 3);
                    ServiceEvent e;
                    std::string why;
                    if (id <= 0 || id >= kLastUsableId || pending == 0 || !text ||
                        !DecodeServiceEvent(std::string_view(text, std::size_t(size)), e, why))
                        continue;
                    sqlite3_bind_int64(insert, 1, id);
                    sqlite3_bind_int64(insert, 2, sqlite3_column_int64(from, 1));
                    sqlite3_bind_int(insert, 3, pending);
                    sqlite3_bind_text(insert, 4, text, size, SQLITE_TRANSIENT);
                    if (sqlite3_step(insert) == SQLITE_DONE) r.carriedOver += sqlite3_changes(db);
                    sqlite3_reset(insert);
                }
            };
            if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                carry(forward, true);
                if (forward) sqlite3_reset(forward);
                if (backward) sqlite3_bind_int64(backward, 1, last);
                carry(backward, false);
                if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    r.carriedOver = 0;
                }
            }
            sqlite3_finalize(forward);
            sqlite3_finalize(backward);
            sqlite3_finalize(insert);
        }
        sqlite3_close(old);
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(std::filesystem::path(copy) += suffix, ec);
    }
    r.outbox = std::move(box);
    return r;
}

std::unique_ptr<Outbox> Outbox::Connect(const std::filesystem::path& aFile) {
    std::string error;
    sqlite3* db = OpenRaw(aFile.string(), SQLITE_OPEN_READWRITE, error);
    if (!db) throw std::runtime_error(error);
    std::unique_ptr<Outbox> box(new Outbox(db));
    box->Setup();
    return box;
}

std::unique_ptr<Outbox> Outbox::ConnectMemory(const std::string& aName) {
    std::string error;
    sqlite3* db = OpenRaw("file:" + aName + "?mode=memory&cache=shared",
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, error);
    if (!db) throw std::runtime_error(error);
    std::unique_ptr<Outbox> box(new Outbox(db));
    box->Exec(kSchema);
    return box;
}

void Outbox::Append(const std::vector<ServiceEvent>& aEvents) {
    if (aEvents.empty()) return;
    Exec("BEGIN IMMEDIATE");
    try {
        sqlite3_stmt* s = Statement(0, "INSERT INTO events(created_ms, pending, record) VALUES(?1, ?2, ?3)");
        for (const ServiceEvent& e : aEvents) {
            Stmt guard(s);
            const std::string record = EncodeServiceEvent(e);
            sqlite3_bind_int64(s, 1, e.timeMs);
            sqlite3_bind_int(s, 2, static_cast<int>(e.targets));
            sqlite3_bind_text(s, 3, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) Fail("outbox insert");
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<Outbox::Row> Outbox::Pending(unsigned aTarget, int aLimit, int& aUnreadableRemoved) {
    aUnreadableRemoved = 0;
    // The WHERE terms match the partial indexes word for word, so SQLite uses them.
    sqlite3_stmt* s =
        aTarget == kTargetAmplitude
            ? Statement(1, "SELECT id, record FROM events WHERE (pending & 1) != 0 ORDER BY id LIMIT ?1")
            : Statement(2, "SELECT id, record FROM events WHERE (pending & 2) != 0 ORDER BY id LIMIT ?1");
    std::vector<Row> rows;
    std::vector<std::int64_t> unreadable;
    {
        Stmt guard(s);
        sqlite3_bind_int(s, 1, aLimit);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Row row;
            row.id = sqlite3_column_int64(s, 0);
            const unsigned char* text = sqlite3_column_text(s, 1);
            const int size = sqlite3_column_bytes(s, 1);
            std::string error;
            if (text && DecodeServiceEvent(std::string_view(reinterpret_cast<const char*>(text), size),
                                           row.event, error))
                rows.push_back(std::move(row));
            else
                unreadable.push_back(row.id);
        }
        if (rc != SQLITE_DONE) Fail("outbox read");
    }
    if (!unreadable.empty()) {
        MarkDone(kTargetAll, unreadable);
        aUnreadableRemoved = static_cast<int>(unreadable.size());
    }
    return rows;
}

void Outbox::MarkDone(unsigned aTarget, const std::vector<std::int64_t>& aIds) {
    if (aIds.empty()) return;
    Exec("BEGIN IMMEDIATE");
    try {
        sqlite3_stmt* u = Statement(3, "UPDATE events SET pending = pending & ~?1 WHERE id = ?2");
        // By id, not by a search for rows owed to nobody: the write lock is held for the batch's
        // rows only, however many the outbox holds, so the writer never waits behind a scan.
        sqlite3_stmt* d = Statement(4, "DELETE FROM events WHERE id = ?1 AND pending = 0");
        for (std::int64_t id : aIds) {
            {
                Stmt guard(u);
                sqlite3_bind_int(u, 1, static_cast<int>(aTarget));
                sqlite3_bind_int64(u, 2, id);
                if (sqlite3_step(u) != SQLITE_DONE) Fail("outbox update");
            }
            Stmt guard(d);
            sqlite3_bind_int64(d, 1, id);
            if (sqlite3_step(d) != SQLITE_DONE) Fail("outbox delete");
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t Outbox::Count() {
    sqlite3_stmt* s = Statement(5, "SELECT COUNT(*) FROM events");
    Stmt guard(s);
    if (sqlite3_step(s) != SQLITE_ROW) Fail("outbox count");
    return sqlite3_column_int64(s, 0);
}

std::int64_t Outbox::CountUpperBound() {
    sqlite3_stmt* s = Statement(6, "SELECT MAX(id) - MIN(id) + 1 FROM events");
    Stmt guard(s);
    if (sqlite3_step(s) != SQLITE_ROW) Fail("outbox count");
    return sqlite3_column_int64(s, 0);
}

std::int64_t Outbox::DropOldest(std::int64_t aMaxRows) {
    // Counted outside the transaction, so the writer does not wait for the count; rows the sender
    // removes in between make the trim a little larger than needed, never the bound looser.
    const std::int64_t before = Count();
    if (before <= aMaxRows) return 0;
    Exec("BEGIN IMMEDIATE");
    try {
        // Session starts (kind 2) go last of all: GameAnalytics needs one to place the events of
        // its session.
        std::int64_t dropped = 0;
        for (int pass = 0; pass < 2 && dropped < before - aMaxRows; ++pass) {
            sqlite3_stmt* s =
                pass == 0
                    ? Statement(7,
                                "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE "
                                "json_extract(record, '$.k') IS NOT 2 ORDER BY id LIMIT ?1)")
                    : Statement(
                          8, "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?1)");
            Stmt guard(s);
            sqlite3_bind_int64(s, 1, before - aMaxRows - dropped);
            if (sqlite3_step(s) != SQLITE_DONE) Fail("outbox trim");
            dropped += sqlite3_changes64(db_);
        }
        Exec("COMMIT");
        return dropped;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t Outbox::Compact() {
    auto pragma = [&](const char* aSql) {
        sqlite3_stmt* s = nullptr;
        std::int64_t v = 0;
        if (sqlite3_prepare_v2(db_, aSql, -1, &s, nullptr) != SQLITE_OK) Fail("outbox size");
        if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    };
    const std::int64_t pages = pragma("PRAGMA page_count");
    const std::int64_t free = pragma("PRAGMA freelist_count");
    // Far above the rows' needs: over a megabyte free and over a quarter of the file.
    if (free * pragma("PRAGMA page_size") < kCompactBytes || free * 4 < pages) return 0;
    if (pragma("PRAGMA auto_vacuum") != 2) {
        // A file made before the outbox gave space back: converted once, in one go.
        Exec("PRAGMA auto_vacuum=INCREMENTAL;");
        Exec("VACUUM;");
    } else {
        // In steps, each a short write transaction, so the writer waits for none of them long.
        for (std::int64_t left = free; left > 0; left -= 256) Exec("PRAGMA incremental_vacuum(256);");
    }
    return free;
}

std::vector<std::string> Outbox::NewestInsertIds(int aCount) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT record FROM events ORDER BY id DESC LIMIT ?1", -1, &s, nullptr) !=
        SQLITE_OK)
        Fail("outbox read");
    sqlite3_bind_int(s, 1, aCount);
    std::vector<std::string> ids;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        ServiceEvent e;
        std::string why;
        if (text &&
            DecodeServiceEvent(std::string_view(text, std::size_t(sqlite3_column_bytes(s, 0))), e, why))
            ids.push_back(e.insertId);
    }
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) Fail("outbox read", code);
    return ids;
}

std::string Outbox::CheckDeep() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db_);
    std::string problem;
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        problem = sqlite3_errmsg(db_);
    } else {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!text || std::string(text) != "ok")
            problem = std::string("integrity check: ") + (text ? text : "?");
    }
    sqlite3_finalize(s);
    return problem;
}

void Outbox::Checkpoint(bool aTruncate) {
    int log = 0, done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(
        db_, nullptr, aTruncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE, &log, &done);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) Fail("outbox checkpoint", rc);
}

void Outbox::Abandon() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::int64_t Outbox::PagesTouched() {
    int hit = 0, miss = 0, high = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_HIT, &hit, &high, 0);
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_MISS, &miss, &high, 0);
    return std::int64_t(hit) + miss;
}

}  // namespace Korvel
