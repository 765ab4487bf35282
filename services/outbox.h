// Outbox: the analytics events that are stored but not yet delivered, in one SQLite file in the
// data folder (WAL mode, so the writer and the sender each use their own connection without
// blocking each other). Each row keeps the event and a bit per service that still has to receive
// it; a row goes once every service has it. A file that is not a sound outbox is kept aside
// under a new name and a fresh one is started, so a damaged file never stops the game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/service_event.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Korvel {

class Outbox {
public:
    static constexpr const char* kFileName = "outbox.db";

    struct PrepareResult {
        std::unique_ptr<Outbox> outbox;
        std::string error;                    // why the file could not be used (empty: fine)
        std::filesystem::path quarantinedTo;  // where a damaged file was moved (empty: none)
    };
    // Opens (or creates) the outbox at aFile, checking that it is sound; a damaged file is moved
    // aside and a new one created. Fails only when no file can be made there at all.
    static PrepareResult Prepare(const std::filesystem::path& aFile);
    // Another connection to an outbox that Prepare made sound. Throws std::runtime_error.
    static std::unique_ptr<Outbox> Connect(const std::filesystem::path& aFile);
    // An outbox in memory, shared by every connection that uses the same name (when the data
    // folder cannot hold a file, the events of this run are still sent).
    static std::unique_ptr<Outbox> ConnectMemory(const std::string& aName);

    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // All in one transaction. Throws std::runtime_error.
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
    // Removes the oldest rows so that at most aMaxRows stay; returns how many went.
    std::int64_t DropOldest(std::int64_t aMaxRows);

private:
    explicit Outbox(sqlite3* aDb);
    static sqlite3* OpenRaw(const std::string& aUri, bool aUri2, std::string& aError);
    void Exec(const char* aSql);
    sqlite3_stmt* Statement(int aIndex, const char* aSql);
    [[noreturn]] void Fail(const char* aWhat);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[6] = {};
};

}  // namespace Korvel
