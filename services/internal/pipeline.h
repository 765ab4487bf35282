// The delivery pipeline behind StatsWrapper: the main thread hands events over (Submit costs a
// lock and a move), a writer thread stores them in the outbox, and a sender thread delivers them
// in batches to every ready service, backing off while a collector is unreachable or failing.
// A keeper thread does the outbox's upkeep off the writer's path: the full check of the file at
// start, the checkpoints that copy its journal into it, and the bound on its size. The writer
// does nothing but commit, so an event is on disk within milliseconds however large the outbox.
// The sender also fetches the remote values at start and keeps their cache. Neither thread
// touches the engine: what they have to say comes back as notices that the main thread takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/internal/http.h"
#include "services/outbox.h"
#include "services/service_event.h"
#include "services/services_settings.h"

namespace Korvel::detail {

struct ServiceNotice {
    enum class Kind { Debug, Warning, Error, RemoteValues };
    Kind kind = Kind::Debug;
    std::string text;
    // RemoteValues
    std::map<std::string, std::string> values;
    std::string content;  // the whole remote configuration as JSON text
    bool fromCache = false;
};

struct DeliveryCounters {
    std::atomic<std::int64_t> stored{0};
    std::atomic<std::int64_t> deliveredAmplitude{0};
    std::atomic<std::int64_t> deliveredGameAnalytics{0};
    std::atomic<std::int64_t> refused{0};  // batches a collector turned down for good (events dropped)
    std::atomic<std::int64_t> droppedOldest{0};
    std::atomic<std::int64_t> retries{0};
    std::atomic<bool> outboxReady{false};
};

class Pipeline {
public:
    Pipeline(ServicesSettings aSettings, std::filesystem::path aDataDir);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void Submit(ServiceEvent&& aEvent);
    // Stores everything handed over, gives the sender at most quitFlushSeconds to deliver, then
    // stops both threads; what is left waits in the outbox for the next run.
    void Shutdown();

    std::vector<ServiceNotice> TakeNotices();
    const DeliveryCounters& Counters() const { return counters_; }
    const ServicesSettings& Settings() const { return settings_; }
    // The device id kept in the data folder; empty until the writer has read it.
    std::string DeviceId() const;

private:
    struct ServiceState;
    enum class Outcome { Delivered, Dropped, Retry, AuthFailed };
    void WriterLoop();
    void SenderLoop();
    void KeeperLoop();
    // Writer: keeps the damaged file aside and starts a new outbox (carrying over what reads).
    // aUnchecked are the events stored since the start while the file had not yet passed its
    // full check: the new outbox gets again those it did not carry over.
    void ReplaceOutbox(std::unique_ptr<Outbox>& aOutbox, const std::string& aWhy,
                       std::vector<ServiceEvent>& aUnchecked);
    // Sender and keeper: the file was found damaged; their connection to it is let go and the
    // writer replaces it.
    void ReportDamage(std::unique_ptr<Outbox>& aOutbox, const std::string& aWhy);
    // Sender and keeper: lets go of aOutbox and connects it to the outbox the writer uses now
    // (reconnects after a replacement, waiting for it); false, and aOutbox empty, when stopping.
    bool ConnectCurrent(std::unique_ptr<Outbox>& aOutbox, int& aGeneration, const std::atomic<bool>& aStop);
    void TrimOutbox(Outbox& aOutbox);
    void Notice(ServiceNotice::Kind aKind, std::string aText);
    void LoadDeviceState();
    bool SendService(ServiceState& aService, Outbox& aOutbox);
    Outcome SendRows(ServiceState& aService, Outbox& aOutbox, const std::vector<Outbox::Row>& aRows,
                     std::size_t aBegin, std::size_t aEnd);
    Outcome InitGameAnalytics(ServiceState& aService);
    bool FetchRemote(HttpClient& aHttp);
    void LoadRemoteCache();
    void PublishRemote(const std::string& aContent, bool aFromCache);
    bool PastDeadline() const;
    double RequestTimeout() const;
    double BackoffSeconds(int aAttempt);

    ServicesSettings settings_;
    std::filesystem::path dataDir_;
    DeliveryCounters counters_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<ServiceEvent> queue_;
    bool stopWriter_ = false;

    std::mutex senderMutex_;
    std::condition_variable senderCv_;
    bool newData_ = false;
    bool outboxPrepared_ = false;
    std::atomic<bool> memoryOutbox_{false};
    std::string memoryName_;
    std::atomic<bool> stopSender_{false};
    std::atomic<std::int64_t> deadlineNs_{0};  // steady clock; valid once stopSender_ is set

    // The outbox file in use: its generation goes up each time the writer replaces a damaged one.
    std::mutex outboxMutex_;
    std::condition_variable outboxCv_;
    std::atomic<int> outboxGeneration_{0};
    std::atomic<int> journalPages_{0};  // as of the writer's last commit
    std::string damage_;                // reported by the sender or the keeper, for the writer to act on
    std::atomic<bool> damageReported_{false};
    std::atomic<bool> outboxChecked_{false};  // the file in use has passed the keeper's full check

    std::mutex keeperMutex_;
    std::condition_variable keeperCv_;
    bool keeperWork_ = false;
    std::atomic<bool> stopKeeper_{false};

    mutable std::mutex noticeMutex_;
    std::vector<ServiceNotice> notices_;
    std::string deviceId_;
    std::int64_t sessionNum_ = 0;

    std::thread writer_;
    std::thread sender_;
    std::thread keeper_;
    bool shutDown_ = false;
};

}  // namespace Korvel::detail
