// Fuzz target: the events stored in the analytics outbox, as the sender reads them back. Each input
// is one stored record. The decoder either refuses it with a reason or accepts it, and an accepted
// record must encode and decode to the same event. Stored as a row between two healthy events, a
// record that cannot be read is removed and counted, and both healthy events are still handed to
// every service: one damaged row never costs another event.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/outbox.h"
#include "services/service_event.h"

using Korvel::ServiceEvent;

namespace {

bool Same(const ServiceEvent& a, const ServiceEvent& b) {
    return a.kind == b.kind && a.name == b.name && a.properties == b.properties && a.designId == b.designId &&
           a.insertId == b.insertId && a.timeMs == b.timeMs && a.sessionId == b.sessionId &&
           a.gaSessionId == b.gaSessionId && a.sessionNum == b.sessionNum && a.dimensions == b.dimensions &&
           a.setOnce == b.setOnce && a.lengthSeconds == b.lengthSeconds && a.targets == b.targets;
}

ServiceEvent Healthy(const char* aInsertId) {
    ServiceEvent e;
    e.name = "LevelStart";
    e.properties = {{"level", "7"}};
    e.designId = "LevelStart:level7";
    e.insertId = aInsertId;
    e.timeMs = 1766600000000;
    e.sessionId = 1766600000000;
    e.sessionNum = 3;
    return e;
}

struct Store {
    std::string name = "cs-fuzz-outbox-rows-" + std::to_string(::getpid());
    std::unique_ptr<Korvel::Outbox> outbox = Korvel::Outbox::ConnectMemory(name);
    sqlite3* raw = nullptr;
    sqlite3_stmt* insert = nullptr;
    Store() {
        sqlite3_open_v2(("file:" + name + "?mode=memory&cache=shared").c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
        sqlite3_prepare_v2(raw, "INSERT INTO events(created_ms, pending, record) VALUES(1, 3, ?1)", -1,
                           &insert, nullptr);
        if (!insert) std::abort();
    }
};

bool Has(const std::vector<Korvel::Outbox::Row>& aRows, const char* aInsertId) {
    for (const auto& r : aRows)
        if (r.event.insertId == aInsertId) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view record(reinterpret_cast<const char*>(data), size);
    ServiceEvent e;
    std::string why;
    const bool readable = Korvel::DecodeServiceEvent(record, e, why);
    if (readable) {
        const std::string again = Korvel::EncodeServiceEvent(e);
        ServiceEvent back;
        if (!Korvel::DecodeServiceEvent(again, back, why) || !Same(e, back)) std::abort();
        if (Korvel::EncodeServiceEvent(back) != again) std::abort();
    } else if (why.empty()) {
        std::abort();  // every refusal says why
    }

    static Store store;
    sqlite3_exec(store.raw, "DELETE FROM events", nullptr, nullptr, nullptr);
    store.outbox->Append({Healthy("before")});
    sqlite3_bind_text(store.insert, 1, record.data(), int(record.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(store.insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(store.insert);
    store.outbox->Append({Healthy("after")});
    int unreadable = 0;
    auto rows = store.outbox->Pending(Korvel::kTargetAmplitude, 10, unreadable);
    // A record the decoder takes may still not be owed to Amplitude (its own targets say so at
    // send time); the row's bits are what the outbox goes by.
    if (!Has(rows, "before") || !Has(rows, "after") || unreadable != (readable ? 0 : 1)) std::abort();
    rows = store.outbox->Pending(Korvel::kTargetGameAnalytics, 10, unreadable);
    if (!Has(rows, "before") || !Has(rows, "after") || unreadable != 0) std::abort();
    return 0;
}
