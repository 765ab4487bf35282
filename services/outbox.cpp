#include "services/outbox.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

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

struct Stmt {
    sqlite3_stmt* s;
    explicit Stmt(sqlite3_stmt* aS) : s(aS) {}
    ~Stmt() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

std::string Stamp() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Why the open file is not a sound outbox, or empty when it is.
std::string CheckSound(sqlite3* db) {
    std::string problem;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        problem = sqlite3_errmsg(db);
    } else {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!text || std::string(text) != "ok")
            problem = std::string("integrity check: ") + (text ? text : "?");
    }
    sqlite3_finalize(s);
    if (!problem.empty()) return problem;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    int version = 0;
    if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    s = nullptr;
    if (version != 0 && version != kSchemaVersion)
        return "written by another version of the game (schema " + std::to_string(version) + ")";
    // A table of that name with other columns is not ours.
    if (version == kSchemaVersion) {
        const bool ours = sqlite3_prepare_v2(db, "SELECT id, created_ms, pending, record FROM events LIMIT 0",
                                             -1, &s, nullptr) == SQLITE_OK;
        std::string why = ours ? "" : std::string("the events table is not an outbox: ") + sqlite3_errmsg(db);
        sqlite3_finalize(s);
        if (!ours) return why;
    }
    return {};
}

void MoveAside(const std::filesystem::path& aFile, std::filesystem::path& aTo) {
    std::error_code ec;
    aTo = aFile;
    aTo += ".corrupt-" + Stamp();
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

}  // namespace

sqlite3* Outbox::OpenRaw(const std::string& aName, bool aUri, std::string& aError) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (aUri) flags |= SQLITE_OPEN_URI;
    if (sqlite3_open_v2(aName.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        aError = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

Outbox::Outbox(sqlite3* aDb) : db_(aDb) {}

Outbox::~Outbox() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

void Outbox::Fail(const char* aWhat) {
    throw std::runtime_error(std::string(aWhat) + ": " + sqlite3_errmsg(db_));
}

void Outbox::Exec(const char* aSql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, aSql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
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
    PrepareResult r;
    std::error_code ec;
    if (aFile.has_parent_path()) std::filesystem::create_directories(aFile.parent_path(), ec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        sqlite3* db = OpenRaw(aFile.string(), false, error);
        std::string problem;
        if (db) {
            problem = CheckSound(db);
            if (problem.empty()) {
                std::unique_ptr<Outbox> box(new Outbox(db));
                try {
                    box->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
                    box->Exec(kSchema);
                    box->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
                    r.outbox = std::move(box);
                    return r;
                } catch (const std::runtime_error& e) {
                    problem = e.what();
                }
                db = nullptr;  // owned (and closed) by box
            } else {
                sqlite3_close(db);
            }
        } else {
            problem = error;
        }
        // SQLite says "file is not a database" and the like: keep the file for whoever wants to
        // look at it, and start over with an empty outbox.
        if (attempt == 0 && std::filesystem::exists(aFile, ec)) {
            r.error = problem;
            MoveAside(aFile, r.quarantinedTo);
            continue;
        }
        r.error = problem;
        return r;
    }
    return r;
}

std::unique_ptr<Outbox> Outbox::Connect(const std::filesystem::path& aFile) {
    std::string error;
    sqlite3* db = OpenRaw(aFile.string(), false, error);
    if (!db) throw std::runtime_error(error);
    return std::unique_ptr<Outbox>(new Outbox(db));
}

std::unique_ptr<Outbox> Outbox::ConnectMemory(const std::string& aName) {
    std::string error;
    sqlite3* db = OpenRaw("file:" + aName + "?mode=memory&cache=shared", true, error);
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
        for (std::int64_t id : aIds) {
            Stmt guard(u);
            sqlite3_bind_int(u, 1, static_cast<int>(aTarget));
            sqlite3_bind_int64(u, 2, id);
            if (sqlite3_step(u) != SQLITE_DONE) Fail("outbox update");
        }
        sqlite3_stmt* d = Statement(4, "DELETE FROM events WHERE pending = 0");
        {
            Stmt guard(d);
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

std::int64_t Outbox::DropOldest(std::int64_t aMaxRows) {
    const std::int64_t before = Count();
    if (before <= aMaxRows) return 0;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?1)",
                           -1, &s, nullptr) != SQLITE_OK)
        Fail("outbox trim");
    sqlite3_bind_int64(s, 1, before - aMaxRows);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) Fail("outbox trim");
    return sqlite3_changes64(db_);
}

}  // namespace Korvel
