#include "services/internal/pipeline.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "services/internal/documents.h"
#include "services/internal/payloads.h"
#include "services/service_documents.h"

namespace Korvel::detail {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// What the player is told when a damaged outbox file is kept aside and a new one started, whether
// found at the start or later.
std::string DamageNotice(const std::filesystem::path& aFile, const std::string& aWhy,
                         const Outbox::PrepareResult& aResult) {
    return "[StatsWrapper] the analytics outbox " + aFile.string() + " is damaged (" + aWhy + "); kept as " +
           aResult.quarantinedTo.string() + " and a new one started with the " +
           std::to_string(aResult.carriedOver) + " events that could still be read";
}

constexpr const char* kDeviceFile = "services_device.json";
constexpr const char* kRemoteCacheFile = "remote_config.json";

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string Stamp() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Trim(std::string aUrl) {
    while (!aUrl.empty() && aUrl.back() == '/') aUrl.pop_back();
    return aUrl;
}

std::string Excerpt(const std::string& aBody) {
    std::string s = aBody.substr(0, 200);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

bool MentionsApiKey(const std::string& aBody) {
    std::string lower = aBody;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("invalid api key") != std::string::npos ||
           lower.find("invalid_api_key") != std::string::npos ||
           lower.find("missing_api_key") != std::string::npos;
}

// Writes aText to aFile so that a crash leaves the old or the new file, never half of one.
bool WriteAtomically(const std::filesystem::path& aFile, const std::string& aText, std::string& aError) {
    std::filesystem::path temp = aFile;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << aText;
        out.flush();
        if (!out) {
            aError = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, aFile, ec);
    if (ec) {
        aError = "cannot replace " + aFile.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The device file and the remote values' cache are small; a larger file is not one of ours.
constexpr std::size_t kMaxSmallFile = 64 * 1024;
constexpr std::size_t kMaxRemoteValues = 1u << 20;
// Of a collector's answer to a batch, only an error report is read; a 2xx needs no body at all.
constexpr std::size_t kMaxAnswerBody = 64 * 1024;
// How long the body of a 2xx may take once its status is in: the status has said all there is.
constexpr double kSuccessBodySeconds = 0.5;
// The longest pause a Retry-After may ask for.
constexpr double kMaxRetryAfter = 3600;
// Amplitude asks a throttled device to wait about this long.
constexpr double kAmplitudeThrottlePause = 30;
// What a quit needs after the senders' deadline.
constexpr double kQuitMargin = 0.05;
// Events the writer stores in one transaction.
constexpr std::size_t kWriterChunk = 1000;

std::filesystem::path KeepAside(const std::filesystem::path& aFile) {
    std::filesystem::path to = aFile;
    to += ".corrupt-" + Stamp();
    std::error_code ec;
    std::filesystem::rename(aFile, to, ec);
    return ec ? std::filesystem::path() : to;
}

}  // namespace

// Per service: where it is in its back-off, and its own connection.
struct Pipeline::ServiceState {
    unsigned bit = 0;
    const char* name = "";
    bool ready = false;
    bool disabled = false;
    bool idle = false;
    int attempt = 0;
    double nextTry = 0;  // on the pipeline's clock
    double pause = -1;   // what the last answer asked for (Retry-After), in seconds
    bool warnedRedirect = false;
    HttpClient http;
    bool initialized = false;  // GameAnalytics: the init call answered
    std::int64_t serverOffset = 0;
    DeviceInfo device;
};

Pipeline::Pipeline(ServicesSettings aSettings, std::filesystem::path aDataDir, std::function<double()> aClock)
    : settings_(std::move(aSettings)), dataDir_(std::move(aDataDir)), clock_(std::move(aClock)) {
    writer_ = std::thread([this] { WriterLoop(); });
    senders_[0] = std::thread([this] { SenderLoop(0); });
    senders_[1] = std::thread([this] { SenderLoop(1); });
    remote_ = std::thread([this] { RemoteLoop(); });
    keeper_ = std::thread([this] { KeeperLoop(); });
}

Pipeline::~Pipeline() {
    Shutdown();
}

void Pipeline::Submit(ServiceEvent&& aEvent) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(aEvent));
    }
    queueCv_.notify_one();
}

void Pipeline::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    {
        std::lock_guard lock(queueMutex_);
        stopWriter_ = true;
    }
    queueCv_.notify_one();
    // The senders' time starts now: whatever the writer still stores is sent in the same window.
    // Transfers are cut a little before its end, so that the quit as a whole (joining the threads,
    // closing the outbox, the engine's own teardown) stays within it.
    const double window =
        settings_.quitFlushSeconds > kQuitMargin ? settings_.quitFlushSeconds - kQuitMargin : 0;
    deadlineNs_ = NowNs() + static_cast<std::int64_t>(window * 1e9);
    if (writer_.joinable()) writer_.join();
    // Everything is stored: the keeper trims the outbox to its bound one last time and stops.
    {
        std::lock_guard lock(keeperMutex_);
        stopKeeper_ = true;
        keeperWork_ = true;
    }
    keeperCv_.notify_one();
    outboxCv_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    {
        std::lock_guard lock(senderMutex_);
        stopSender_ = true;
        ++dataSeq_;
    }
    senderCv_.notify_all();
    for (std::thread& t : senders_)
        if (t.joinable()) t.join();
    if (remote_.joinable()) remote_.join();
}

void Pipeline::KeepRemoteValues(std::string aContent) {
    {
        std::lock_guard lock(senderMutex_);
        remoteToKeep_ = std::move(aContent);
        remoteKeepPending_ = true;
    }
    senderCv_.notify_all();
}

std::vector<ServiceNotice> Pipeline::TakeNotices() {
    std::lock_guard lock(noticeMutex_);
    std::vector<ServiceNotice> out;
    out.swap(notices_);
    return out;
}

std::string Pipeline::DeviceId() const {
    std::lock_guard lock(noticeMutex_);
    return deviceId_;
}

void Pipeline::Notice(ServiceNotice::Kind aKind, std::string aText) {
    ServiceNotice n;
    n.kind = aKind;
    n.text = settings_.Redact(aText);
    std::lock_guard lock(noticeMutex_);
    notices_.push_back(std::move(n));
}

bool Pipeline::PastDeadline() const {
    return stopSender_.load() && NowNs() >= deadlineNs_.load();
}

double Pipeline::RequestTimeout() const {
    double t = settings_.timeoutSeconds;
    if (stopSender_.load()) {
        const double left = double(deadlineNs_.load() - NowNs()) / 1e9;
        if (left < t) t = left;
    }
    return t > 0.001 ? t : 0.001;
}

double RetryWait(double aBase, double aMax, int aAttempt, double aJitter) {
    double d = aBase;
    for (int i = 1; i < aAttempt && d < aMax; ++i) d *= 2;
    if (d > aMax) d = aMax;
    return d * aJitter;
}

double RetryAfterSeconds(const std::string& aValue, std::int64_t aNowSeconds) {
    std::string v = aValue;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (v.empty()) return -1;
    if (v.find_first_not_of("0123456789") == std::string::npos)
        return v.size() > 9 ? 1e9 : double(std::stoll(v));
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    std::tm tm{};
    const char* end = strptime(v.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end) return -1;
    const std::int64_t at = timegm(&tm);
    return at <= aNowSeconds ? 0 : double(at - aNowSeconds);
}

double Pipeline::BackoffSeconds(int aAttempt) {
    // Exponential from the base up to the cap, with jitter so that many devices coming back at
    // once do not all knock at the same moment.
    thread_local std::mt19937 gen{std::random_device{}()};
    return RetryWait(settings_.retryBaseSeconds, settings_.retryMaxSeconds, aAttempt,
                     std::uniform_real_distribution<double>(0.5, 1.0)(gen));
}

double Pipeline::Now() const {
    if (clock_) return clock_();
    return double(NowNs()) / 1e9;
}

// ---------------------------------------------------------------------------------------------
// Writer

void Pipeline::LoadDeviceState() {
    const std::filesystem::path file = dataDir_ / kDeviceFile;
    std::string id;
    std::int64_t sessions = 0;
    std::string text, why;
    std::error_code ec;
    const ReadStatus read = ReadBoundedFile(file, kMaxSmallFile, text, why);
    if (read != ReadStatus::Missing) {
        if (read != ReadStatus::Read || !ReadDeviceState(text, id, sessions, why)) {
            id.clear();
            const std::filesystem::path aside = KeepAside(file);
            Notice(ServiceNotice::Kind::Error, "[StatsWrapper] " + file.string() + " is damaged (" + why +
                                                   "); kept as " + aside.string() +
                                                   "; this device gets a new analytics id");
        }
    }
    if (id.empty()) id = RandomUuid();
    ++sessions;
    std::string error;
    std::filesystem::create_directories(dataDir_, ec);
    if (!WriteAtomically(file, json({{"deviceId", id}, {"sessionNum", sessions}}).dump(), error))
        Notice(ServiceNotice::Kind::Warning,
               "[StatsWrapper] " + error + " (the device id is kept for this run only)");
    std::lock_guard lock(noticeMutex_);
    deviceId_ = id;
    sessionNum_ = sessions;
}

void Pipeline::DropBeyondBound(std::vector<ServiceEvent>& aBatch) {
    // More events handed over at once than the outbox may keep: the oldest beyond the bound would
    // be trimmed right after being stored, so they are not stored. Session starts go last of all:
    // GameAnalytics needs them to place the events that follow.
    const std::size_t bound = static_cast<std::size_t>(settings_.maxStoredEvents);
    if (aBatch.size() <= bound) return;
    std::size_t excess = aBatch.size() - bound;
    const std::size_t dropped = excess;
    for (int pass = 0; pass < 2 && excess > 0; ++pass) {
        std::vector<ServiceEvent> kept;
        kept.reserve(aBatch.size());
        for (ServiceEvent& e : aBatch) {
            if (excess > 0 && (pass == 1 || e.kind != ServiceEvent::Kind::SessionStart)) {
                --excess;
                continue;
            }
            kept.push_back(std::move(e));
        }
        aBatch.swap(kept);
    }
    counters_.droppedOldest += static_cast<std::int64_t>(dropped);
    counters_.stored += static_cast<std::int64_t>(dropped);  // handled: stored and trimmed at once
    Notice(ServiceNotice::Kind::Warning, "[StatsWrapper] the analytics outbox is full (" +
                                             std::to_string(settings_.maxStoredEvents) + " events): the " +
                                             std::to_string(dropped) + " oldest were dropped");
}

void Pipeline::ReplaceOutbox(std::unique_ptr<Outbox>& aOutbox, const std::string& aWhy,
                             std::vector<ServiceEvent>& aUnchecked) {
    const std::filesystem::path file = dataDir_ / Outbox::kFileName;
    // The damaged file and its journal are kept as they are: nothing copied into the file.
    if (aOutbox) aOutbox->Abandon();
    aOutbox.reset();
    Outbox::PrepareResult r = Outbox::Replace(file, aWhy);
    Notice(ServiceNotice::Kind::Error, DamageNotice(file, aWhy, r));
    if (r.outbox) {
        aOutbox = std::move(r.outbox);
    } else {
        memoryName_ = "craftstrike-outbox-" + RandomUuid();
        Notice(ServiceNotice::Kind::Error,
               "[StatsWrapper] " + r.error + "; this run's events are kept in memory only");
        aOutbox = Outbox::ConnectMemory(memoryName_);
        memoryOutbox_ = true;
    }
    // SQLite's writes into a damaged file can land on a damaged page: what this run stored
    // before the file was checked goes in again unless it was carried over (it would be among
    // the newest rows). A copy that was carried over after all is sent twice with the same
    // insert id, which both services recognise.
    if (!aUnchecked.empty()) {
        std::vector<std::string> carried;
        try {
            carried = aOutbox->NewestInsertIds(static_cast<int>(aUnchecked.size()));
        } catch (const std::exception&) {
        }
        std::vector<ServiceEvent> again;
        for (ServiceEvent& e : aUnchecked)
            if (std::find(carried.begin(), carried.end(), e.insertId) == carried.end())
                again.push_back(std::move(e));
        aUnchecked.clear();
        try {
            aOutbox->Append(again);
        } catch (const std::exception& e) {
            Notice(ServiceNotice::Kind::Error, "[StatsWrapper] " + std::to_string(again.size()) +
                                                   " events could not be stored again: " + e.what());
        }
    }
    outboxChecked_ = true;  // a new file holds only rows that were read back whole
    {
        std::lock_guard lock(outboxMutex_);
        ++outboxGeneration_;
        damage_.clear();
        damageReported_ = false;
    }
    outboxCv_.notify_all();
    {
        std::lock_guard lock(senderMutex_);
        ++dataSeq_;
    }
    senderCv_.notify_all();
}

void Pipeline::ReportDamage(std::unique_ptr<Outbox>& aOutbox, const std::string& aWhy) {
    // The writer may be moving the file aside already (it can find the damage too).
    if (aOutbox) aOutbox->Abandon();
    aOutbox.reset();
    {
        std::lock_guard lock(outboxMutex_);
        if (damage_.empty()) damage_ = aWhy;
        damageReported_ = true;
    }
    {
        std::lock_guard lock(queueMutex_);  // so the writer cannot miss the wake-up
    }
    queueCv_.notify_one();
}

bool Pipeline::ConnectCurrent(std::unique_ptr<Outbox>& aOutbox, int& aGeneration,
                              const std::atomic<bool>& aStop) {
    if (aOutbox) aOutbox->Abandon();
    aOutbox.reset();
    {
        std::unique_lock lock(outboxMutex_);
        outboxCv_.wait(lock, [&] { return (outboxGeneration_ > 0 && !damageReported_) || aStop.load(); });
        if (aStop && (outboxGeneration_ == 0 || damageReported_)) return false;
        aGeneration = outboxGeneration_;
    }
    aOutbox =
        memoryOutbox_ ? Outbox::ConnectMemory(memoryName_) : Outbox::Connect(dataDir_ / Outbox::kFileName);
    return aOutbox != nullptr;
}

void Pipeline::WriterLoop() {
    LoadDeviceState();
    std::unique_ptr<Outbox> outbox;
    const std::filesystem::path file = dataDir_ / Outbox::kFileName;
    Outbox::PrepareResult prepared = Outbox::Prepare(file);
    if (!prepared.quarantinedTo.empty() || (prepared.outbox && !prepared.error.empty()))
        Notice(ServiceNotice::Kind::Error, DamageNotice(file, prepared.error, prepared));
    if (prepared.outbox) {
        outbox = std::move(prepared.outbox);
    } else {
        // Nothing can be stored in the data folder: this run's events still go out from memory.
        memoryName_ = "craftstrike-outbox-" + RandomUuid();
        memoryOutbox_ = true;
        Notice(ServiceNotice::Kind::Error, "[StatsWrapper] the analytics outbox " + file.string() +
                                               " cannot be opened (" + prepared.error +
                                               "); this run's events are kept in memory only");
        outbox = Outbox::ConnectMemory(memoryName_);
    }
    counters_.outboxReady = true;
    {
        std::lock_guard lock(outboxMutex_);
        outboxGeneration_ = 1;
    }
    outboxCv_.notify_all();
    {
        std::lock_guard lock(senderMutex_);
        outboxPrepared_ = true;
    }
    senderCv_.notify_all();

    int replacements = 0;
    std::vector<ServiceEvent> batch, failed, unchecked;
    for (;;) {
        bool stop = false;
        {
            std::unique_lock lock(queueMutex_);
            queueCv_.wait(lock, [&] {
                return stopWriter_ || !queue_.empty() || !failed.empty() || damageReported_.load();
            });
            batch.swap(queue_);
            stop = stopWriter_;
        }
        if (!failed.empty()) {
            batch.insert(batch.begin(), std::make_move_iterator(failed.begin()),
                         std::make_move_iterator(failed.end()));
            failed.clear();
        }
        if (damageReported_) {
            std::string why;
            {
                std::lock_guard lock(outboxMutex_);
                why = damage_;
                if (memoryOutbox_) {  // already out of the file: nothing to replace
                    damage_.clear();
                    damageReported_ = false;
                }
            }
            if (!memoryOutbox_) ReplaceOutbox(outbox, why, unchecked);
        }
        if (!batch.empty()) {
            for (ServiceEvent& e : batch)
                if (e.sessionNum == 0) e.sessionNum = sessionNum_;
            DropBeyondBound(batch);
            std::size_t done = 0;
            try {
                // In chunks, each followed by the keeper's trim: a burst of events never holds the
                // outbox far past its bound, nor the journal far past a checkpoint's worth.
                while (done < batch.size()) {
                    const std::size_t n = std::min(kWriterChunk, batch.size() - done);
                    std::vector<ServiceEvent> chunk(std::make_move_iterator(batch.begin() + long(done)),
                                                    std::make_move_iterator(batch.begin() + long(done + n)));
                    try {
                        outbox->Append(chunk);
                    } catch (...) {
                        std::move(chunk.begin(), chunk.end(), batch.begin() + long(done));
                        throw;
                    }
                    done += n;
                    counters_.stored += static_cast<std::int64_t>(n);
                    journalPages_ = outbox->JournalPages();
                    if (outboxChecked_ || memoryOutbox_)
                        unchecked.clear();
                    else
                        unchecked.insert(unchecked.end(), std::make_move_iterator(chunk.begin()),
                                         std::make_move_iterator(chunk.end()));
                    if (memoryOutbox_) {
                        TrimOutbox(*outbox);
                    } else {
                        {
                            std::lock_guard lock(keeperMutex_);
                            keeperWork_ = true;
                        }
                        keeperCv_.notify_one();
                    }
                    {
                        std::lock_guard lock(senderMutex_);
                        ++dataSeq_;
                    }
                    senderCv_.notify_all();
                }
                batch.clear();
            } catch (const Outbox::Damaged& e) {
                // The events are kept and go into the new outbox at once.
                batch.erase(batch.begin(), batch.begin() + long(done));
                failed.swap(batch);
                batch.clear();
                if (++replacements > 3 || memoryOutbox_) {
                    Notice(ServiceNotice::Kind::Error,
                           std::string("[StatsWrapper] the analytics outbox keeps failing (") + e.what() +
                               "); this run's events are kept in memory only");
                    memoryName_ = "craftstrike-outbox-" + RandomUuid();
                    outbox = Outbox::ConnectMemory(memoryName_);
                    memoryOutbox_ = true;
                    failed.insert(failed.begin(), std::make_move_iterator(unchecked.begin()),
                                  std::make_move_iterator(unchecked.end()));
                    unchecked.clear();
                    {
                        std::lock_guard lock(outboxMutex_);
                        ++outboxGeneration_;
                        damageReported_ = false;
                    }
                    outboxCv_.notify_all();
                } else {
                    ReplaceOutbox(outbox, e.what(), unchecked);
                }
                continue;
            } catch (const std::exception& e) {
                // A full or busy disk: keep the events and try again, without spinning.
                Notice(ServiceNotice::Kind::Warning,
                       std::string("[StatsWrapper] events could not be stored yet: ") + e.what());
                batch.erase(batch.begin(), batch.begin() + long(done));
                failed.swap(batch);
                batch.clear();
                if (stop) break;
                std::unique_lock lock(queueMutex_);
                queueCv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopWriter_; });
                continue;
            }
        }
        if (stop) {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) break;
        }
    }
    if (!failed.empty())
        Notice(ServiceNotice::Kind::Error, "[StatsWrapper] " + std::to_string(failed.size()) +
                                               " events could not be stored before the game quit");
}

// ---------------------------------------------------------------------------------------------
// Keeper

void Pipeline::TrimOutbox(Outbox& aOutbox) {
    // The span of the ids is read from the two ends of the table; only when it passes the bound
    // are the rows counted.
    if (aOutbox.CountUpperBound() <= settings_.maxStoredEvents) return;
    const std::int64_t dropped = aOutbox.DropOldest(settings_.maxStoredEvents);
    if (dropped <= 0) return;
    counters_.droppedOldest += dropped;
    Notice(ServiceNotice::Kind::Warning, "[StatsWrapper] the analytics outbox is full (" +
                                             std::to_string(settings_.maxStoredEvents) + " events): the " +
                                             std::to_string(dropped) + " oldest were dropped");
}

void Pipeline::KeeperLoop() {
    int generation = 0;
    std::unique_ptr<Outbox> outbox;
    bool checked = false;
    for (;;) {
        try {
            if (!outbox || generation != outboxGeneration_) {
                if (!ConnectCurrent(outbox, generation, stopKeeper_)) return;
            }
            if (memoryOutbox_) return;  // the writer keeps a memory outbox's bound itself
            if (!checked) {
                // The whole file is read once per run, here and not before the writer's first
                // commit: reading 50 MB must not hold up the events handed over meanwhile.
                checked = true;
                const std::string problem = outbox->CheckDeep();
                if (!problem.empty()) throw Outbox::Damaged(problem);
                outboxChecked_ = true;
            }
            // A journal that outgrew a few checkpoints' worth (a burst of events, while the writer
            // never paused for a passive checkpoint to catch up) is copied and emptied in one go.
            if (journalPages_ >= 2 * Outbox::kCheckpointPages)
                outbox->Checkpoint(true);
            else if (journalPages_ >= Outbox::kCheckpointPages || stopKeeper_)
                outbox->Checkpoint();
            TrimOutbox(*outbox);
            // The file's size on disk follows the rows: space a trimmed burst or a delivered
            // backlog left goes back, and the journal that giving it back wrote is emptied.
            if (outbox->Compact() > 0) outbox->Checkpoint(true);
        } catch (const Outbox::Damaged& e) {
            ReportDamage(outbox, e.what());
            continue;
        } catch (const std::exception& e) {
            // A check that cannot run (a busy disk) says nothing about the file; the writer stops
            // keeping copies of what it stored.
            outboxChecked_ = true;
            Notice(ServiceNotice::Kind::Warning, std::string("[StatsWrapper] outbox upkeep: ") + e.what());
        }
        std::unique_lock lock(keeperMutex_);
        if (stopKeeper_ && !keeperWork_) return;
        keeperCv_.wait(lock, [&] { return keeperWork_ || stopKeeper_.load(); });
        if (stopKeeper_ && !keeperWork_) return;
        keeperWork_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Sender

namespace {

std::string StatusText(const HttpResponse& r) {
    return r.status ? "answered " + std::to_string(r.status) : r.error;
}

std::string Printable(std::string aText, std::size_t aMax) {
    for (char& c : aText)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) c = ' ';
    if (aText.size() > aMax) aText = aText.substr(0, aMax) + "...";
    return aText;
}

}  // namespace

void Pipeline::NoteAnswer(ServiceState& s, const HttpResponse& r, const std::string& aUrl) {
    double pause = -1;
    if (r.status == 429 || r.status == 503) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        pause = RetryAfterSeconds(r.Header("retry-after"), now);
        if (pause < 0 && r.status == 429 && s.bit == kTargetAmplitude && AmplitudeSaysThrottled(r.body))
            pause = kAmplitudeThrottlePause;
    }
    if (pause > kMaxRetryAfter) pause = kMaxRetryAfter;
    s.pause = pause;
    if (r.status >= 300 && r.status < 400 && !s.warnedRedirect) {
        s.warnedRedirect = true;
        const std::string to = r.Header("location");
        Notice(ServiceNotice::Kind::Warning,
               "[" +
                   std::string(s.bit == kTargetAmplitude || s.bit == kTargetGameAnalytics ? "StatsWrapper"
                                                                                          : "RemoteConfig") +
                   "] " + s.name + ": " + Printable(settings_.Redact(aUrl), 200) +
                   " answers with a redirect (" + std::to_string(r.status) + ")" +
                   (to.empty() ? std::string() : " to " + Printable(settings_.Redact(to), 200)) +
                   ", which is not followed; the events wait until the settings name the new URL");
    }
}

Pipeline::Outcome Pipeline::SendRows(ServiceState& s, Outbox& aOutbox,
                                     const std::vector<Outbox::Row>& aRows) {
    std::string url, body;
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (s.bit == kTargetAmplitude) {
        url = settings_.amplitudeUrl;
        body = AmplitudeBody(settings_.amplitudeApiKey, s.device, aRows, 0, aRows.size());
        headers.push_back("Accept: */*");
    } else {
        url = Trim(settings_.gameAnalyticsUrl) + "/v2/" + settings_.gameKey + "/events";
        body = GameAnalyticsBody(s.device, aRows, 0, aRows.size(), s.serverOffset);
        headers.push_back("Authorization: " + HmacSha256Base64(settings_.secretKey, body));
    }
    const std::size_t n = aRows.size();
    HttpResponse r = s.http.Post(url, body, headers, RequestTimeout(), kMaxAnswerBody, kSuccessBodySeconds);
    std::vector<std::int64_t> ids;
    for (const Outbox::Row& row : aRows) ids.push_back(row.id);
    auto half = [&](std::size_t aBegin, std::size_t aEnd) {
        return std::vector<Outbox::Row>(aRows.begin() + long(aBegin), aRows.begin() + long(aEnd));
    };
    // Each part on its own; the first that must wait stops the rest (they stay in the outbox).
    auto sendParts = [&](std::vector<std::vector<Outbox::Row>> aParts) {
        for (const std::vector<Outbox::Row>& part : aParts) {
            if (part.empty()) continue;
            const Outcome o = SendRows(s, aOutbox, part);
            if (o != Outcome::Delivered && o != Outcome::Dropped) return o;
        }
        return Outcome::Delivered;
    };
    auto drop = [&](const std::vector<std::int64_t>& aIds, const std::string& aWhat) {
        aOutbox.MarkDone(s.bit, aIds);
        ++counters_.refused;
        // The excerpt is cut after the keys are taken out: a key cut in half is still a key.
        Notice(ServiceNotice::Kind::Warning,
               "[StatsWrapper] " + std::string(s.name) + " refused " + aWhat + " (" +
                   std::to_string(r.status) +
                   (r.body.empty()
                        ? ""
                        : ": " + Excerpt(settings_.Redact(std::string_view(r.body).substr(0, 4096)))) +
                   "); dropped");
    };
    if (r.status >= 200 && r.status < 300) {
        // A 2xx is a delivery, whatever its body does (too long, or cut off by a stall).
        aOutbox.MarkDone(s.bit, ids);
        (s.bit == kTargetAmplitude ? counters_.deliveredAmplitude : counters_.deliveredGameAnalytics) +=
            static_cast<std::int64_t>(n);
        Notice(ServiceNotice::Kind::Debug,
               "[StatsWrapper] " + std::string(s.name) + ": " + std::to_string(n) + " events delivered");
        return Outcome::Delivered;
    }
    if (r.status == 413) {
        // Too large for the collector: each half on its own, down to single events.
        if (n > 1) return sendParts({half(0, n / 2), half(n / 2, n)});
        drop(ids, "an event as too large");
        return Outcome::Dropped;
    }
    if (r.status == 401 || r.status == 403) return Outcome::AuthFailed;
    // Amplitude answers a wrong API key with 400: that is the keys, not a bad event, so the events
    // stay for a run with the right key instead of being dropped batch after batch.
    if (r.status == 400 && s.bit == kTargetAmplitude && MentionsApiKey(r.body)) return Outcome::AuthFailed;
    if (r.status == 400) {
        // Only what the collector refused is dropped; the rest goes again. When the answer does
        // not say which, halves are tried until the refused events stand alone.
        const std::set<std::size_t> refused =
            r.bodyCut ? std::set<std::size_t>() : RefusedEvents(s.bit, r.body, body, n);
        if (!refused.empty()) {
            std::vector<std::int64_t> bad;
            std::vector<Outbox::Row> rest;
            for (std::size_t i = 0; i < n; ++i) {
                if (refused.count(i))
                    bad.push_back(aRows[i].id);
                else
                    rest.push_back(aRows[i]);
            }
            drop(bad, std::to_string(bad.size()) + " of " + std::to_string(n) + " events");
            return rest.empty() ? Outcome::Dropped : sendParts({rest});
        }
        if (n > 1) return sendParts({half(0, n / 2), half(n / 2, n)});
        drop(ids, "an event");
        return Outcome::Dropped;
    }
    if (r.status == 0 || r.status == 429 || r.status >= 500 || r.status < 400) {
        NoteAnswer(s, r, url);
        Notice(ServiceNotice::Kind::Debug,
               "[StatsWrapper] " + std::string(s.name) + ": " + StatusText(r) + "; will try again");
        return Outcome::Retry;
    }
    // Refused for good (404, 422, ...): one bad batch must not block the queue.
    drop(ids, "a batch of " + std::to_string(n) + " events");
    return Outcome::Dropped;
}

Pipeline::Outcome Pipeline::InitGameAnalytics(ServiceState& s) {
    const std::string body = GameAnalyticsInitBody(s.device);
    const std::string url = Trim(settings_.gameAnalyticsUrl) + "/v2/" + settings_.gameKey + "/init";
    HttpResponse r = s.http.Post(
        url, body,
        {"Content-Type: application/json", "Authorization: " + HmacSha256Base64(settings_.secretKey, body)},
        RequestTimeout(), kMaxAnswerBody);
    if (r.status == 401 || r.status == 403) return Outcome::AuthFailed;
    if (r.status != 200) {
        NoteAnswer(s, r, url);
        Notice(ServiceNotice::Kind::Debug,
               "[StatsWrapper] GameAnalytics init: " + StatusText(r) + "; will try again");
        return Outcome::Retry;
    }
    const InitAnswer answer = r.bodyCut ? InitAnswer() : ReadInitAnswer(r.body);
    if (!answer.enabled) {
        s.disabled = true;
        Notice(
            ServiceNotice::Kind::Warning,
            "[StatsWrapper] GameAnalytics says this game is disabled; its events are kept for a later run");
        return Outcome::Dropped;
    }
    if (answer.serverTs) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        s.serverOffset = answer.serverTs - now;
        // A clock that is off by less than a few seconds needs no correction.
        if (s.serverOffset > -10 && s.serverOffset < 10) s.serverOffset = 0;
    }
    s.initialized = true;
    Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] GameAnalytics session started");
    return Outcome::Delivered;
}

bool Pipeline::SendService(ServiceState& s, Outbox& aOutbox) {
    Outcome outcome;
    s.pause = -1;
    if (s.bit == kTargetGameAnalytics && !s.initialized) {
        outcome = InitGameAnalytics(s);
    } else {
        int unreadable = 0;
        std::vector<Outbox::Row> rows = aOutbox.Pending(s.bit, settings_.batchSize, unreadable);
        if (unreadable > 0)
            Notice(ServiceNotice::Kind::Warning, "[StatsWrapper] " + std::to_string(unreadable) +
                                                     " unreadable events were removed from the outbox");
        if (rows.empty()) {
            s.idle = true;
            return unreadable > 0;
        }
        s.idle = false;
        outcome = SendRows(s, aOutbox, rows);
    }
    std::atomic<double>& waitShown =
        s.bit == kTargetAmplitude ? counters_.waitAmplitude : counters_.waitGameAnalytics;
    switch (outcome) {
        case Outcome::Delivered:
        case Outcome::Dropped:
            s.attempt = 0;
            waitShown = 0;
            return true;
        case Outcome::Retry: {
            ++s.attempt;
            s.idle = false;
            // The collector's own word on when to come back wins over a shorter back-off.
            double wait = BackoffSeconds(s.attempt);
            if (s.pause > wait) wait = s.pause;
            s.nextTry = Now() + wait;
            // The wait is published before the count, so whoever sees the new count reads its wait.
            waitShown = wait;
            ++counters_.retries;
            if (s.attempt == 1)
                Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] " + std::string(s.name) +
                                                       " cannot be reached; events wait in the outbox");
            return false;
        }
        case Outcome::AuthFailed:
            s.disabled = true;
            waitShown = 0;
            Notice(ServiceNotice::Kind::Error,
                   "[StatsWrapper] " + std::string(s.name) +
                       " refused the keys in the services settings; its events are "
                       "kept in the outbox and nothing more is sent to it in this run");
            return false;
    }
    return false;
}

void Pipeline::PublishRemote(const std::string& aContent, bool aFromCache) {
    RemoteValues values;
    std::string why;
    if (!ReadRemoteValues(aContent, values, why)) return;
    ServiceNotice n;
    n.kind = ServiceNotice::Kind::RemoteValues;
    n.fromCache = aFromCache;
    n.values = std::move(values.values);
    n.kinds = std::move(values.kinds);
    n.content = std::move(values.content);
    std::lock_guard lock(noticeMutex_);
    notices_.push_back(std::move(n));
}

void Pipeline::LoadRemoteCache() {
    const std::filesystem::path file = dataDir_ / kRemoteCacheFile;
    std::string text, why;
    const ReadStatus read = ReadBoundedFile(file, kMaxRemoteValues, text, why);
    if (read == ReadStatus::Missing) return;
    json j;
    if (read == ReadStatus::Refused || !ParseDocument(text, j, why) || !j.is_object()) {
        if (why.empty()) why = "not a JSON object";
        const std::filesystem::path aside = KeepAside(file);
        Notice(ServiceNotice::Kind::Error, "[RemoteConfig] the cached remote values " + file.string() +
                                               " are damaged (" + why + "); kept as " + aside.string() +
                                               "; the defaults apply");
        return;
    }
    PublishRemote(text, true);
}

bool Pipeline::FetchRemote(HttpClient& aHttp, double& aPause) {
    aPause = -1;
    HttpResponse r = aHttp.Get(settings_.remoteConfigUrl, {"Accept: application/json"}, RequestTimeout(),
                               kMaxRemoteValues);
    if (r.status != 200) {
        ServiceState note;
        note.name = "the remote values";
        note.bit = 0;
        note.warnedRedirect = remoteWarnedRedirect_;
        NoteAnswer(note, r, settings_.remoteConfigUrl);
        remoteWarnedRedirect_ = note.warnedRedirect;
        aPause = note.pause;
        Notice(ServiceNotice::Kind::Debug,
               "[RemoteConfig] remote values: " + StatusText(r) + "; will try again");
        return false;
    }
    if (r.bodyCut) {
        Notice(ServiceNotice::Kind::Warning,
               "[RemoteConfig] the remote values " +
                   (r.body.size() >= kMaxRemoteValues
                        ? "are larger than " + std::to_string(kMaxRemoteValues) + " bytes"
                        : "stopped midway (" + r.error + ")") +
                   "; the cached or default values apply");
        return r.body.size() >= kMaxRemoteValues;  // a stalled answer is worth another try
    }
    json j;
    std::string why;
    if (!ParseDocument(r.body, j, why) || !j.is_object()) {
        Notice(ServiceNotice::Kind::Warning, "[RemoteConfig] the remote values are not a JSON object (" +
                                                 (why.empty() ? std::string("another kind of value") : why) +
                                                 "); the cached or default values apply");
        return true;  // asking again would get the same answer
    }
    // The main thread checks the values against the scene before they become the cache.
    PublishRemote(Dump(j), false);
    return true;
}

void Pipeline::RemoteLoop() {
    LoadRemoteCache();
    bool pending = !settings_.remoteConfigUrl.empty() && settings_.analytics;
    int attempt = 0;
    double next = 0;
    HttpClient http;
    http.SetAbortCheck([this] { return stopSender_.load(); });
    auto keepPending = [&] {
        std::string text;
        {
            std::lock_guard lock(senderMutex_);
            if (!remoteKeepPending_) return;
            remoteKeepPending_ = false;
            text.swap(remoteToKeep_);
        }
        std::string error;
        if (!WriteAtomically(dataDir_ / kRemoteCacheFile, text, error))
            Notice(ServiceNotice::Kind::Warning, "[RemoteConfig] " + error);
    };
    for (;;) {
        keepPending();
        if (stopSender_) break;
        if (pending && Now() >= next) {
            double pause = -1;
            if (FetchRemote(http, pause)) {
                pending = false;
            } else {
                double wait = BackoffSeconds(++attempt);
                if (pause > wait) wait = pause;
                next = Now() + wait;
            }
            continue;
        }
        double wakeIn = pending ? next - Now() : 3600;
        if (clock_ && wakeIn > 0.002) wakeIn = 0.002;  // a test's clock moves on its own
        std::unique_lock lock(senderMutex_);
        senderCv_.wait_for(lock, std::chrono::duration<double>(wakeIn > 0 ? wakeIn : 0),
                           [&] { return stopSender_.load() || remoteKeepPending_; });
    }
}

void Pipeline::SenderLoop(int aService) {
    {
        std::unique_lock lock(senderMutex_);
        senderCv_.wait(lock, [&] { return outboxPrepared_ || stopSender_.load(); });
    }
    ServiceState s;
    s.bit = aService == 0 ? kTargetAmplitude : kTargetGameAnalytics;
    s.name = aService == 0 ? "Amplitude" : "GameAnalytics";
    s.ready = aService == 0 ? settings_.amplitudeReady() : settings_.gameAnalyticsReady();
    if (!s.ready) return;
    std::unique_ptr<Outbox> outbox;
    int generation = 0;
    try {
        if (!ConnectCurrent(outbox, generation, stopSender_)) return;
    } catch (const std::exception& e) {
        Notice(ServiceNotice::Kind::Error,
               std::string("[StatsWrapper] the sender cannot open the outbox: ") + e.what());
        return;
    }
    s.device = CurrentDeviceInfo(DeviceId());
    s.http.SetAbortCheck([this] { return PastDeadline(); });
    std::uint64_t seen = 0;
    for (;;) {
        if (PastDeadline()) break;
        {
            std::lock_guard lock(senderMutex_);
            seen = dataSeq_;
        }
        bool worked = false;
        try {
            if (!outbox || generation != outboxGeneration_ || damageReported_) {
                // The writer has replaced a damaged file (or is about to): go on with the new one.
                if (!ConnectCurrent(outbox, generation, stopSender_)) break;
                s.idle = false;
            }
            if (!s.disabled && Now() >= s.nextTry) worked = SendService(s, *outbox);
        } catch (const Outbox::Damaged& e) {
            ReportDamage(outbox, e.what());
            continue;
        } catch (const std::exception& e) {
            // A busy or full disk: try again a little later rather than at once.
            Notice(ServiceNotice::Kind::Warning, std::string("[StatsWrapper] outbox: ") + e.what());
            std::unique_lock lock(senderMutex_);
            senderCv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopSender_.load(); });
            continue;
        }
        if (worked) continue;
        const double quitLeft = stopSender_ ? double(deadlineNs_.load() - NowNs()) / 1e9 : 1e9;
        // Quitting: done once nothing is left, or when the next attempt would come after the deadline.
        if (stopSender_ && (s.disabled || s.idle || s.nextTry - Now() >= quitLeft)) break;
        // Sleep until new events, the next retry, the end of the quit window or a stop.
        double wakeIn = (s.disabled || s.idle) ? 3600 : s.nextTry - Now();
        if (wakeIn > quitLeft) wakeIn = quitLeft;
        if (clock_ && wakeIn > 0.002) wakeIn = 0.002;  // a test's clock moves on its own
        std::unique_lock lock(senderMutex_);
        senderCv_.wait_for(lock, std::chrono::duration<double>(wakeIn > 0 ? wakeIn : 0),
                           [&] { return dataSeq_ != seen; });
        if (dataSeq_ != seen) s.idle = false;
    }
}

}  // namespace Korvel::detail
