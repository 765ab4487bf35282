// The delivery pipeline behind StatsWrapper: the main thread hands events over (Submit costs a
// lock and a move), a writer thread stores them in the outbox, and a sender thread per service
// delivers them in batches, backing off while its collector is unreachable or failing, so one
// stalled collector never holds up the other.
// A keeper thread does the outbox's upkeep off the writer's path: the full check of the file at
// start, the checkpoints that copy its journal into it, and the bound on its size. The writer
// does nothing but commit, so an event is on disk within milliseconds however large the outbox.
// A thread of its own fetches the remote values at start and keeps their cache. No thread
// touches the engine: what they have to say comes back as notices that the main thread takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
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
    // Each value's JSON type: "string", "integer", "number", "boolean", "null", "array", "object".
    std::map<std::string, std::string> kinds;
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
    // The wait each service is in before its next attempt, in seconds (0: none).
    std::atomic<double> waitAmplitude{0};
    std::atomic<double> waitGameAnalytics{0};
};

// The wait before the next attempt after aAttempt failures in a row: doubling from aBase, never
// more than aMax, times aJitter (the sender draws it between 0.5 and 1).
double RetryWait(double aBase, double aMax, int aAttempt, double aJitter);

class Pipeline {
public:
    // aClock (seconds, any origin) paces the back-off and the pauses a collector asks for; tests
    // drive their own. Empty: the steady clock. Timeouts and the quit window are real time.
    Pipeline(ServicesSettings aSettings, std::filesystem::path aDataDir, std::function<double()> aClock = {});
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void Submit(ServiceEvent&& aEvent);
    // Stores everything handed over, gives the sender at most quitFlushSeconds to deliver, then
    // stops both threads; what is left waits in the outbox for the next run.
    void Shutdown();

    std::vector<ServiceNotice> TakeNotices();
    // The main thread found these remote values fit the scene: they become the cache (written by
    // the remote-values thread).
    void KeepRemoteValues(std::string aContent);
    const DeliveryCounters& Counters() const { return counters_; }
    const ServicesSettings& Settings() const { return settings_; }
    // The device id kept in the data folder; empty until the writer has read it.
    std::string DeviceId() const;

private:
    struct ServiceState;
    enum class Outcome { Delivered, Dropped, Retry, AuthFailed };
    void WriterLoop();
    void SenderLoop(int aService);
    void RemoteLoop();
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
    void DropBeyondBound(std::vector<ServiceEvent>& aBatch);
    void Notice(ServiceNotice::Kind aKind, std::string aText);
    void LoadDeviceState();
    bool SendService(ServiceState& aService, Outbox& aOutbox);
    Outcome SendRows(ServiceState& aService, Outbox& aOutbox, const std::vector<Outbox::Row>& aRows);
    Outcome InitGameAnalytics(ServiceState& aService);
    // What a collector asked for in an answer that is not a delivery: the pause it wants
    // (Retry-After, Amplitude's throttling), and a warning once per run for a redirect.
    void NoteAnswer(ServiceState& aService, const HttpResponse& aResponse, const std::string& aUrl);
    bool FetchRemote(HttpClient& aHttp, double& aPause);
    void LoadRemoteCache();
    void PublishRemote(const std::string& aContent, bool aFromCache);
    bool PastDeadline() const;
    double RequestTimeout() const;
    double BackoffSeconds(int aAttempt);
    double Now() const;

    ServicesSettings settings_;
    std::filesystem::path dataDir_;
    DeliveryCounters counters_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<ServiceEvent> queue_;
    bool stopWriter_ = false;

    std::function<double()> clock_;
    std::mutex senderMutex_;
    std::condition_variable senderCv_;
    std::uint64_t dataSeq_ = 0;          // goes up with each commit and at the stop: wakes the senders
    bool remoteWarnedRedirect_ = false;  // the remote-values thread's
    std::string remoteToKeep_;           // remote values the main thread accepted, for the cache
    bool remoteKeepPending_ = false;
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
    std::thread senders_[2];
    std::thread remote_;
    std::thread keeper_;
    bool shutDown_ = false;
};

}  // namespace Korvel::detail
