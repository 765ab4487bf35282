#include "services/internal/pipeline.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "services/internal/payloads.h"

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

bool ReadFile(const std::filesystem::path& aFile, std::string& aText) {
    std::ifstream in(aFile, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    aText = s.str();
    return true;
}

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
    Clock::time_point nextTry{};
    HttpClient http;
    bool initialized = false;  // GameAnalytics: the init call answered
    std::int64_t serverOffset = 0;
    DeviceInfo device;
};

Pipeline::Pipeline(ServicesSettings aSettings, std::filesystem::path aDataDir)
    : settings_(std::move(aSettings)), dataDir_(std::move(aDataDir)) {
    writer_ = std::thread([this] { WriterLoop(); });
    sender_ = std::thread([this] { SenderLoop(); });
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
    // The sender's time starts now: whatever the writer still stores is sent in the same window.
    deadlineNs_ = NowNs() + static_cast<std::int64_t>(settings_.quitFlushSeconds * 1e9);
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
        newData_ = true;
    }
    senderCv_.notify_one();
    if (sender_.joinable()) sender_.join();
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

double Pipeline::BackoffSeconds(int aAttempt) {
    // Exponential from the base up to the cap, with jitter so that many devices coming back at
    // once do not all knock at the same moment.
    thread_local std::mt19937 gen{std::random_device{}()};
    double d = settings_.retryBaseSeconds;
    for (int i = 1; i < aAttempt && d < settings_.retryMaxSeconds; ++i) d *= 2;
    if (d > settings_.retryMaxSeconds) d = settings_.retryMaxSeconds;
    return d * std::uniform_real_distribution<double>(0.5, 1.0)(gen);
}

// ---------------------------------------------------------------------------------------------
// Writer

void Pipeline::LoadDeviceState() {
    const std::filesystem::path file = dataDir_ / kDeviceFile;
    std::string id;
    std::int64_t sessions = 0;
    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && ReadFile(file, text)) {
        json j = json::parse(text, nullptr, false);
        if (!j.is_discarded() && j.is_object() && j.contains("deviceId") && j["deviceId"].is_string() &&
            !j["deviceId"].get<std::string>().empty()) {
            id = j["deviceId"].get<std::string>();
            if (j.contains("sessionNum") && j["sessionNum"].is_number_integer())
                sessions = j["sessionNum"].get<std::int64_t>();
        } else {
            const std::filesystem::path aside = KeepAside(file);
            Notice(ServiceNotice::Kind::Error, "[StatsWrapper] " + file.string() + " is damaged; kept as " +
                                                   aside.string() + "; this device gets a new analytics id");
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
        newData_ = true;
    }
    senderCv_.notify_one();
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
    senderCv_.notify_one();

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
            try {
                outbox->Append(batch);
                counters_.stored += static_cast<std::int64_t>(batch.size());
                journalPages_ = outbox->JournalPages();
                if (outboxChecked_ || memoryOutbox_)
                    unchecked.clear();
                else
                    unchecked.insert(unchecked.end(), std::make_move_iterator(batch.begin()),
                                     std::make_move_iterator(batch.end()));
                batch.clear();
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
                    newData_ = true;
                }
                senderCv_.notify_one();
            } catch (const Outbox::Damaged& e) {
                // The events are kept and go into the new outbox at once.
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
            if (journalPages_ >= Outbox::kCheckpointPages || stopKeeper_) outbox->Checkpoint();
            TrimOutbox(*outbox);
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

Pipeline::Outcome Pipeline::SendRows(ServiceState& s, Outbox& aOutbox, const std::vector<Outbox::Row>& aRows,
                                     std::size_t aBegin, std::size_t aEnd) {
    std::string url, body;
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (s.bit == kTargetAmplitude) {
        url = settings_.amplitudeUrl;
        body = AmplitudeBody(settings_.amplitudeApiKey, s.device, aRows, aBegin, aEnd);
        headers.push_back("Accept: */*");
    } else {
        url = Trim(settings_.gameAnalyticsUrl) + "/v2/" + settings_.gameKey + "/events";
        body = GameAnalyticsBody(s.device, aRows, aBegin, aEnd, s.serverOffset);
        headers.push_back("Authorization: " + HmacSha256Base64(settings_.secretKey, body));
    }
    const std::size_t n = aEnd - aBegin;
    HttpResponse r = s.http.Post(url, body, headers, RequestTimeout());
    std::vector<std::int64_t> ids;
    for (std::size_t i = aBegin; i < aEnd; ++i) ids.push_back(aRows[i].id);
    if (r.status >= 200 && r.status < 300) {
        aOutbox.MarkDone(s.bit, ids);
        (s.bit == kTargetAmplitude ? counters_.deliveredAmplitude : counters_.deliveredGameAnalytics) +=
            static_cast<std::int64_t>(n);
        Notice(ServiceNotice::Kind::Debug,
               "[StatsWrapper] " + std::string(s.name) + ": " + std::to_string(n) + " events delivered");
        return Outcome::Delivered;
    }
    if (r.status == 413 && n > 1) {
        // Too large for the collector: each half on its own, so the batch still gets through.
        const std::size_t mid = aBegin + n / 2;
        Outcome first = SendRows(s, aOutbox, aRows, aBegin, mid);
        if (first != Outcome::Delivered && first != Outcome::Dropped) return first;
        return SendRows(s, aOutbox, aRows, mid, aEnd);
    }
    if (r.status == 401 || r.status == 403) return Outcome::AuthFailed;
    // Amplitude answers a wrong API key with 400: that is the keys, not a bad event, so the events
    // stay for a run with the right key instead of being dropped batch after batch.
    if (r.status == 400 && s.bit == kTargetAmplitude && MentionsApiKey(r.body)) return Outcome::AuthFailed;
    if (r.status == 0 || r.status == 429 || r.status >= 500 || r.status < 400) {
        Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] " + std::string(s.name) + ": " +
                                               (r.status ? "answered " + std::to_string(r.status) : r.error) +
                                               "; will try again");
        return Outcome::Retry;
    }
    // Refused for good (400, 413 for a single event, ...): one bad event must not block the queue.
    aOutbox.MarkDone(s.bit, ids);
    ++counters_.refused;
    Notice(ServiceNotice::Kind::Warning, "[StatsWrapper] " + std::string(s.name) + " refused a batch of " +
                                             std::to_string(n) + " events (" + std::to_string(r.status) +
                                             (r.body.empty() ? "" : ": " + Excerpt(r.body)) +
                                             "); it is dropped");
    return Outcome::Dropped;
}

Pipeline::Outcome Pipeline::InitGameAnalytics(ServiceState& s) {
    const std::string body = GameAnalyticsInitBody(s.device);
    const std::string url = Trim(settings_.gameAnalyticsUrl) + "/v2/" + settings_.gameKey + "/init";
    HttpResponse r = s.http.Post(
        url, body,
        {"Content-Type: application/json", "Authorization: " + HmacSha256Base64(settings_.secretKey, body)},
        RequestTimeout());
    if (r.status == 401 || r.status == 403) return Outcome::AuthFailed;
    if (r.status != 200) {
        Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] GameAnalytics init: " +
                                               (r.status ? "answered " + std::to_string(r.status) : r.error) +
                                               "; will try again");
        return Outcome::Retry;
    }
    json j = json::parse(r.body, nullptr, false);
    if (!j.is_discarded() && j.is_object()) {
        if (j.contains("enabled") && j["enabled"].is_boolean() && !j["enabled"].get<bool>()) {
            s.disabled = true;
            Notice(ServiceNotice::Kind::Warning,
                   "[StatsWrapper] GameAnalytics says this game is disabled; its events are kept for a later "
                   "run");
            return Outcome::Dropped;
        }
        if (j.contains("server_ts") && j["server_ts"].is_number_integer()) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            s.serverOffset = j["server_ts"].get<std::int64_t>() - now;
            // A clock that is off by less than a few seconds needs no correction.
            if (s.serverOffset > -10 && s.serverOffset < 10) s.serverOffset = 0;
        }
    }
    s.initialized = true;
    Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] GameAnalytics session started");
    return Outcome::Delivered;
}

bool Pipeline::SendService(ServiceState& s, Outbox& aOutbox) {
    Outcome outcome;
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
        outcome = SendRows(s, aOutbox, rows, 0, rows.size());
    }
    switch (outcome) {
        case Outcome::Delivered:
        case Outcome::Dropped:
            s.attempt = 0;
            return true;
        case Outcome::Retry: {
            ++s.attempt;
            ++counters_.retries;
            s.idle = false;
            const double wait = BackoffSeconds(s.attempt);
            s.nextTry = Clock::now() +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
            if (s.attempt == 1)
                Notice(ServiceNotice::Kind::Debug, "[StatsWrapper] " + std::string(s.name) +
                                                       " cannot be reached; events wait in the outbox");
            return false;
        }
        case Outcome::AuthFailed:
            s.disabled = true;
            Notice(ServiceNotice::Kind::Error,
                   "[StatsWrapper] " + std::string(s.name) +
                       " refused the keys in the services settings; its events are "
                       "kept in the outbox and nothing more is sent to it in this run");
            return false;
    }
    return false;
}

void Pipeline::PublishRemote(const std::string& aContent, bool aFromCache) {
    json j = json::parse(aContent, nullptr, false);
    ServiceNotice n;
    n.kind = ServiceNotice::Kind::RemoteValues;
    n.fromCache = aFromCache;
    for (auto it = j.begin(); it != j.end(); ++it)
        n.values[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
    n.content = j.dump();
    std::lock_guard lock(noticeMutex_);
    notices_.push_back(std::move(n));
}

void Pipeline::LoadRemoteCache() {
    const std::filesystem::path file = dataDir_ / kRemoteCacheFile;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    std::string text;
    if (!ReadFile(file, text)) return;
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        const std::filesystem::path aside = KeepAside(file);
        Notice(ServiceNotice::Kind::Error, "[RemoteConfig] the cached remote values " + file.string() +
                                               " are damaged; kept as " + aside.string() +
                                               "; the defaults apply");
        return;
    }
    PublishRemote(text, true);
}

bool Pipeline::FetchRemote(HttpClient& aHttp) {
    HttpResponse r = aHttp.Get(settings_.remoteConfigUrl, {"Accept: application/json"}, RequestTimeout());
    if (r.status != 200) {
        Notice(ServiceNotice::Kind::Debug, "[RemoteConfig] remote values: " +
                                               (r.status ? "answered " + std::to_string(r.status) : r.error) +
                                               "; will try again");
        return false;
    }
    json j = json::parse(r.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        Notice(ServiceNotice::Kind::Warning,
               "[RemoteConfig] the remote values are not a JSON object; the cached or default values apply");
        return true;  // asking again would get the same answer
    }
    const std::string text = j.dump();
    std::string error;
    if (!WriteAtomically(dataDir_ / kRemoteCacheFile, text, error))
        Notice(ServiceNotice::Kind::Warning, "[RemoteConfig] " + error);
    PublishRemote(text, false);
    return true;
}

void Pipeline::SenderLoop() {
    {
        std::unique_lock lock(senderMutex_);
        senderCv_.wait(lock, [&] { return outboxPrepared_ || stopSender_.load(); });
    }
    std::unique_ptr<Outbox> outbox;
    int generation = 0;
    try {
        if (!ConnectCurrent(outbox, generation, stopSender_)) return;
    } catch (const std::exception& e) {
        Notice(ServiceNotice::Kind::Error,
               std::string("[StatsWrapper] the sender cannot open the outbox: ") + e.what());
        return;
    }
    const std::string deviceId = DeviceId();
    ServiceState services[2];
    services[0].bit = kTargetAmplitude;
    services[0].name = "Amplitude";
    services[0].ready = settings_.amplitudeReady();
    services[1].bit = kTargetGameAnalytics;
    services[1].name = "GameAnalytics";
    services[1].ready = settings_.gameAnalyticsReady();
    HttpClient remoteHttp;
    auto abortCheck = [this] { return PastDeadline(); };
    remoteHttp.SetAbortCheck(abortCheck);
    for (ServiceState& s : services) {
        s.device = CurrentDeviceInfo(deviceId);
        s.http.SetAbortCheck(abortCheck);
    }
    LoadRemoteCache();
    bool remotePending = !settings_.remoteConfigUrl.empty() && settings_.analytics;
    int remoteAttempt = 0;
    Clock::time_point remoteNext{};

    for (;;) {
        if (PastDeadline()) break;
        {
            std::lock_guard lock(senderMutex_);
            newData_ = false;
        }
        bool worked = false;
        if (remotePending && !stopSender_ && Clock::now() >= remoteNext) {
            if (FetchRemote(remoteHttp)) {
                remotePending = false;
            } else {
                remoteNext =
                    Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(BackoffSeconds(++remoteAttempt)));
            }
        }
        try {
            if (!outbox || generation != outboxGeneration_ || damageReported_) {
                // The writer has replaced a damaged file (or is about to): go on with the new one.
                if (!ConnectCurrent(outbox, generation, stopSender_)) break;
                for (ServiceState& s : services) s.idle = false;
            }
            for (ServiceState& s : services) {
                if (!s.ready || s.disabled || Clock::now() < s.nextTry || PastDeadline()) continue;
                worked = SendService(s, *outbox) || worked;
            }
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
        if (stopSender_) {
            // Quitting: done once every service that can take events has nothing left, or when a
            // service that still has some is waiting out a back-off that ends after the deadline.
            const auto deadline = Clock::time_point(std::chrono::nanoseconds(deadlineNs_.load()));
            bool left = false;
            for (ServiceState& s : services)
                if (s.ready && !s.disabled && !s.idle && s.nextTry < deadline) left = true;
            if (!left) break;
        }
        // Sleep until new events, the next retry, the end of the quit window or a stop.
        Clock::time_point wake = Clock::now() + std::chrono::seconds(3600);
        for (ServiceState& s : services)
            if (s.ready && !s.disabled && !s.idle && s.nextTry < wake) wake = s.nextTry;
        if (remotePending && remoteNext < wake) wake = remoteNext;
        if (stopSender_) {
            const auto deadline = Clock::time_point(std::chrono::nanoseconds(deadlineNs_.load()));
            if (deadline < wake) wake = deadline;
        }
        std::unique_lock lock(senderMutex_);
        senderCv_.wait_until(lock, wake, [&] { return newData_; });
        if (newData_)
            for (ServiceState& s : services) s.idle = false;
    }
}

}  // namespace Korvel::detail
