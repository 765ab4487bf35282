// The run around the frames: bot, recording, replay, timings, summary and state hash.
#include "app/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "app/state_hash.h"
#include "crafting/craft_item.h"
#include "crafting/crafting_settings.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "framework/prefs/save_box.h"
#include "levels/levels_preset.h"
#include "tools/register_all_types.h"

namespace app {

namespace {

// Joins the ids with commas, so {3, 7} becomes "3,7". An empty list is written as "0", so the
// value in a start record is never blank.
std::string listText(const std::vector<std::int32_t>& ids) {
    std::string s;
    for (std::int32_t id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
    return s.empty() ? "0" : s;
}

// The reverse of listText: "3,7" gives {3, 7}. std::stol throws on a part that is not a number, so
// the text has to be well formed before it gets here.
std::vector<std::int32_t> listOf(const std::string& s) {
    std::vector<std::int32_t> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ','))
        out.push_back(std::int32_t(std::stol(part)));  // checked by the reader
    return out;
}

// "scene-loading 3.10, destroys 0.52, ...": the slots that took 0.05 ms or more, longest first.
std::string phaseText(const anvil::FramePhases& phases) {
    // Sorts slot indexes rather than times, so that each index can still look up both its name and
    // its milliseconds. The sort is stable: slots with equal times stay in slot order.
    std::vector<int> order;
    for (int p = 0; p < anvil::FramePhases::Count; ++p)
        if (phases.ms[p] >= 0.05) order.push_back(p);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return phases.ms[a] > phases.ms[b]; });
    std::string s;
    char buf[64];
    for (int p : order) {
        std::snprintf(buf, sizeof buf, "%s%s %.2f", s.empty() ? "" : ", ", anvil::FramePhases::name(p),
                      phases.ms[p]);
        s += buf;
    }
    return s.empty() ? "nothing above 0.05 ms" : s;
}

// The station the start scene's game root makes: its settings list the recipe book.
constexpr const char* kStationTemplate = "templates/Crafting/CraftingStation";
constexpr const char* kLevelList = "data/LevelsPreset";

// "Ice Beam", "ice-beam", "icebeam" and "ICE_BEAM" name the same weapon.
std::string nameKey(const std::string& s) {
    // Keeps letters and digits in lower case and drops everything else. The casts to unsigned char
    // matter: the cctype functions are undefined for negative char values, which bytes outside
    // ASCII can have.
    std::string k;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            k += char(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// Accepts plain decimal digits only. strtol by itself would skip leading spaces and take a sign,
// so the first character must be a digit; *end catches trailing text such as "12a", and errno
// catches overflow. `out` is written even when the result is false, so read it only after a true.
bool wholeNumber(const std::string& s, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && !*end && errno == 0 && std::isdigit(static_cast<unsigned char>(s[0]));
}

}  // namespace

std::string Session::choosePick() {
    // With neither flag given, nothing is registered or loaded, and both picks stay at -1, which
    // beforeScene reads as "leave the save alone".
    if (options_.level.empty() && options_.weapon.empty()) return {};
    anvil::TypeRegistry& registry = anvil::TypeRegistry::global();
    tools::registerAllContentTypes(registry);
    // A database of its own, gone before the game's is made: nothing it loaded outlives this.
    anvil::AssetDatabase db(options_.assets, registry);
    // Shared by both loads below, so a message about the weapon's station can also carry what was
    // reported while the level list was read.
    anvil::ContentErrors errors;
    if (!options_.level.empty()) {
        auto list = db.loadData<Korvel::LevelsPreset>(kLevelList, errors);
        if (!list || list->levels.empty())
            return "--level: the level list " + std::string(kLevelList) + " cannot be read" +
                   (errors.empty() ? std::string(" (it is empty)") : ":\n" + anvil::joinErrors(errors));
        const long count = long(list->levels.size());
        long n = 0;
        // The flag counts levels from 1 and the save counts from 0: with ten levels, "10" is
        // stored as 9, while "0" and "11" are refused.
        if (!wholeNumber(options_.level, n) || n < 1 || n > count)
            return "bad value for --level: \"" + options_.level + "\" (a level from 1 to " +
                   std::to_string(count) + ")";
        pickedLevel_ = int(n - 1);
    }
    if (!options_.weapon.empty()) {
        // `settings` points into the station's object tree, so this shared pointer has to stay in
        // scope while the recipes are read.
        std::shared_ptr<anvil::GameObject> station = db.loadTemplate(kStationTemplate, errors);
        auto* settings = station
                             ? station->getComponentInChildren<Korvel::FpsEngine::ECS::CraftingSettings>(true)
                             : nullptr;
        std::vector<std::pair<std::int32_t, std::string>> book;  // id, weapon name
        // Ids and names are copied into `book`, named after the crafted item or, when a recipe has
        // no result, after the recipe itself. A station that did not load, one without settings
        // and one without recipes all leave the book empty and end in the same message.
        if (settings)
            for (const auto& ref : settings->GetAllRecipes())
                if (const auto* recipe = ref.get())
                    book.emplace_back(recipe->Id(),
                                      recipe->Result() ? recipe->Result()->Name() : recipe->Name());
        if (book.empty())
            return "--weapon: the recipe book of " + std::string(kStationTemplate) + " cannot be read" +
                   (errors.empty() ? std::string() : ":\n" + anvil::joinErrors(errors));
        long id = 0;
        // Text made only of digits is compared with ids and never with names. The loop does not
        // stop at a match, so if two entries share a name key the later one is picked.
        const bool number = wholeNumber(options_.weapon, id);
        for (const auto& [bookId, name] : book)
            if (number ? bookId == id : nameKey(name) == nameKey(options_.weapon)) pickedWeapon_ = bookId;
        // Still -1, so nothing matched. The message is built from the book itself: its lowest and
        // highest id and every name in it.
        if (pickedWeapon_ < 0) {
            std::int32_t lo = book.front().first, hi = lo;
            std::string names;
            for (const auto& [bookId, name] : book) {
                lo = std::min(lo, bookId);
                hi = std::max(hi, bookId);
                names += (names.empty() ? "" : ", ") + name;
            }
            return "bad value for --weapon: \"" + options_.weapon + "\" (a recipe id from " +
                   std::to_string(lo) + " to " + std::to_string(hi) + ", or a name: " + names + ")";
        }
    }
    return {};
}

std::unique_ptr<Session> Session::create(Options& o, std::string& error) {
    std::unique_ptr<Session> s(new Session(o));
    if (!o.record.empty()) {
        if (std::string why = checkRecordTarget(o.record); !why.empty()) {
            error = "--record " + o.record + ": " + why;
            return nullptr;
        }
    }
    if (!o.replay.empty()) {
        s->replay_ = readRecordingFile(o.replay, error);
        if (!s->replay_) {
            error = "the recording is refused: " + error;
            return nullptr;
        }
        o.seed = s->replay_->seed;
        o.frameTime = s->replay_->frameTime;
        o.width = s->replay_->width;
        o.height = s->replay_->height;
        o.skipCrafting = s->replay_->skipCrafting;
        s->options_ = o;
    }
    // A chosen level or weapon goes straight to the level: a station would forge another weapon.
    if (!o.level.empty() || !o.weapon.empty()) o.skipCrafting = true;
    // Without --seed every run plays differently; the seed is logged so that run can be replayed.
    if (!o.seed) o.seed = (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    s->options_ = o;
    if (o.bot) {
        BotSkill skill = BotSkill::Expert;
        parseBotSkill(o.botSkill, skill);  // checked with the other flags
        s->bot_ = std::make_unique<Bot>(*o.seed, o.skipCrafting, skill);
    } else if (!o.record.empty()) {
        // Not playing, only looking: what is on the screen, for the recording's notes.
        s->watcher_ = std::make_unique<Bot>(*o.seed, o.skipCrafting, BotSkill::Expert);
    }
    return s;
}

// The three steps go through the store in a fixed order: the replay's start record, then the
// picks, then the recording's snapshot. A pick therefore overrides the replayed level or weapon,
// and a new recording notes the state the game really starts from.
void Session::beforeScene(anvil::PreferencesStore& store) {
    if (replay_ && !replay_->startRecord.empty()) {
        Korvel::SaveBox box;
        Korvel::SaveBoxLoader::Load(box, store);
        // The box was loaded first, so a field the record does not name keeps the store's value,
        // and a name not listed here is ignored. std::stoi throws on text that is not a number.
        for (auto& [name, value] : replay_->startRecord) {
            if (name == "levelIndex")
                box.levelIndex = std::stoi(value);
            else if (name == "displayLevelIndex")
                box.displayLevelIndex = std::stoi(value);
            else if (name == "coins")
                box.coins = std::stoi(value);
            else if (name == "weaponId")
                box.craftedItemId = std::stoi(value);
            else if (name == "lockedWeaponInProgress")
                box.lockedWeaponIdInProgress = std::stoi(value);
            else if (name == "progressOnLockedWeaponInProgress")
                box.progressOnLockedWeaponInProgress = std::stoi(value);
            else if (name == "lockedWeapons")
                box.lockedWeapons = listOf(value);
            else if (name == "unlockedWeapons")
                box.unlockedWeapons = listOf(value);
        }
        Korvel::SaveBoxLoader::Write(box, store);
    }
    if (pickedLevel_ >= 0 || pickedWeapon_ >= 0) {
        Korvel::SaveBox box;
        Korvel::SaveBoxLoader::Load(box, store);
        // Both level fields move together, the index from 0 and the displayed number from 1:
        // "--level 3" gives levelIndex 2 and displayLevelIndex 3. With only a weapon picked, the
        // saved level stays.
        if (pickedLevel_ >= 0) {
            box.levelIndex = pickedLevel_;
            box.displayLevelIndex = pickedLevel_ + 1;
        }
        if (pickedWeapon_ >= 0) box.craftedItemId = pickedWeapon_;
        Korvel::SaveBoxLoader::Write(box, store);
    }
    if (!options_.record.empty()) {
        Korvel::SaveBox box;
        Korvel::SaveBoxLoader::Load(box, store);
        recording_.startRecord = {
            {"levelIndex", std::to_string(box.levelIndex)},
            {"displayLevelIndex", std::to_string(box.displayLevelIndex)},
            {"coins", std::to_string(box.coins)},
            {"weaponId", std::to_string(box.craftedItemId)},
            {"lockedWeaponInProgress", std::to_string(box.lockedWeaponIdInProgress)},
            {"progressOnLockedWeaponInProgress", std::to_string(box.progressOnLockedWeaponInProgress)},
            {"lockedWeapons", listText(box.lockedWeapons)},
            {"unlockedWeapons", listText(box.unlockedWeapons)}};
    }
}

void Session::attach(anvil::Engine& engine) {
    // The bot's summary says what its worst frame was made of.
    if (bot_) engine.setPhaseTiming(true);
    if (options_.record.empty()) return;
    // Taken from the generator and the settled options, so the header describes the run as it is
    // played, including what a replay or a pick changed.
    recording_.seed = anvil::Random::currentSeed();
    recording_.frameTime = options_.frameTime;
    recording_.width = options_.width;
    recording_.height = options_.height;
    recording_.skipCrafting = options_.skipCrafting;
    // Every event, whoever queues it (the window's mouse and touches, the bot), with the frame it
    // is applied in.
    engine.input().setObserver([this](anvil::PointerEventKind kind, int id, anvil::Vec2 p) {
        // A pointer id outside 0 to kMaxPointer is left out of the recording. The observer holds a
        // bare `this`, which is why finish() removes it.
        if (id < 0 || id > Recording::kMaxPointer) return;
        RecordedEvent e;
        e.frame = currentFrame_;
        e.kind = kind == anvil::PointerEventKind::Down   ? RecordedEvent::Kind::Down
                 : kind == anvil::PointerEventKind::Move ? RecordedEvent::Kind::Move
                                                         : RecordedEvent::Kind::Up;
        e.pointer = id;
        e.x = p.x;
        e.y = p.y;
        recording_.events.push_back(e);
    });
}

// Runs before the engine's step. The replay's events are queued first and the bot acts after them,
// so clearing the queue cannot discard what the bot adds.
float Session::beforeFrame(anvil::Engine& engine, long frame, float dt) {
    // Set before anything is queued: the recording's observer stamps events with this number.
    currentFrame_ = frame;
    if (replay_) {
        // The window's own pointer events would play a different game: only the recording's count.
        engine.input().clearQueue();
        const auto& events = replay_->events;
        // replayNext_ carries over between frames, so each event is fed once. This relies on
        // events being in frame order: with events at frames 0, 0 and 5, frame 0 feeds two and the
        // third waits until frame 5.
        for (; replayNext_ < events.size() && events[replayNext_].frame <= frame; ++replayNext_) {
            const RecordedEvent& e = events[replayNext_];
            const anvil::Vec2 p{e.x, e.y};
            switch (e.kind) {
                case RecordedEvent::Kind::Down:
                    engine.input().pointerDown(e.pointer, p);
                    break;
                case RecordedEvent::Kind::Move:
                    engine.input().pointerMove(e.pointer, p);
                    break;
                case RecordedEvent::Kind::Up:
                    engine.input().pointerUp(e.pointer, p);
                    break;
            }
        }
        dt = replay_->frameTimeOf(frame);
    }
    if (bot_) bot_->beforeFrame(engine);
    // Compared after a replay has replaced dt, so the time really stepped is what counts. Only
    // frames that differ from the fixed frame time are stored; a headless run without a replay
    // steps that fixed time and stores none.
    if (!options_.record.empty() && dt != options_.frameTime) recording_.frameTimes[frame] = dt;
    return dt;
}

void Session::afterFrame(anvil::Engine& engine, long frame, double frameMs, double cpuMs) {
    // The first frame is the end of start-up (the start scene's first-active hooks), which the
    // start-up figure covers; the bot's frame figures are those of play from the second frame on.
    if (frame == 0) {
        firstFrameMs_ = frameMs;
        if (bot_) bot_->afterFrame(engine);
        return;
    }
    frameMs_.add(frameMs);
    if (bot_) {
        const anvil::FramePhases& phases = engine.lastFramePhases();
        double update = 0;
        for (int p = 0; p < anvil::FramePhases::Count; ++p) {
            phaseWorst_.ms[p] = std::max(phaseWorst_.ms[p], phases.ms[p]);
            if (p != anvil::FramePhases::Draw) update += phases.ms[p];
        }
        updateMs_.add(update);
        drawMs_.add(phases.ms[anvil::FramePhases::Draw]);
        if (frameMs > worstMs_) {
            worstMs_ = frameMs;
            worstFrame_ = frame;
            worstPhases_ = phases;
            worstFrameCpuMs_ = cpuMs;
        }
        if (cpuMs > mostCpuMs_) {
            mostCpuMs_ = cpuMs;
            mostCpuFrame_ = frame;
            mostCpuPhases_ = phases;
        }
    }
    if (bot_) bot_->afterFrame(engine);
    if (Bot* eyes = bot_ ? bot_.get() : watcher_.get(); eyes && !options_.record.empty()) {
        // The recording says where each screen came up, so a replay's frames can be picked.
        std::string screen = eyes->screenLabel(engine);
        if (screen != notedScreen_) {
            recording_.notes.emplace_back(frame, screen);
            notedScreen_ = screen;
        }
    }
    if (options_.watch && pickedLevel_ >= 0) keepPickedLevel();
}

void Session::keepPickedLevel() {
    // --level N --watch: the level being tuned comes round again instead of the next one. Only the
    // level moves back; the rest of the record (coins, weapons) goes on as played.
    anvil::PreferencesStore* store = anvil::PreferencesStore::currentOrNull();
    if (!store || store->getInt("levelIndex", pickedLevel_) == pickedLevel_) return;
    Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
    box.levelIndex = pickedLevel_;
    box.displayLevelIndex = pickedLevel_ + 1;
    Korvel::SaveBoxLoader::Write(box);
}

std::string Session::screenshotDue(anvil::Engine& engine) {
    if (!bot_ || options_.botShots.empty()) return {};
    std::string screen = bot_->screenLabel(engine);
    const double now = engine.time().time();
    if (screen != shotScreen_) {
        shotScreen_ = screen;
        shotSince_ = now;
    }
    // A moment after it came up, when its animations have settled (and, in play, the fight began).
    // The unlock panel is taken once its bar is full and the celebration runs, before Continue.
    const double settle = screen == "in-game"                                   ? 4.0
                          : screen == "debriefing" || screen == "weapon unlock" ? 1.0
                          : screen == "lobby"                                   ? 0.6
                                                                                : 2.0;
    if (screen == "loading" || now - shotSince_ < settle ||
        std::find(shotsTaken_.begin(), shotsTaken_.end(), screen) != shotsTaken_.end())
        return {};
    shotsTaken_.push_back(screen);
    std::error_code ec;
    std::filesystem::create_directories(options_.botShots, ec);
    std::string name = screen;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return (std::filesystem::path(options_.botShots) / ("bot_" + name + ".png")).string();
}

// Asked before a frame is stepped, with that frame's index: an endFrame of 100 lets frames 0 to 99
// run. A cycle setting of 0 or less sets no limit, so the bot then ends the run only by getting
// stuck.
bool Session::finished(long frame) const {
    if (replay_ && frame >= replay_->endFrame) return true;
    if (bot_ && (bot_->stuck() || (options_.cycles > 0 && bot_->cycles() >= options_.cycles))) return true;
    return false;
}

int Session::finish(anvil::Engine& engine, long frames) {
    int status = 0;
    engine.input().setObserver(nullptr);
    if (bot_) {
        if (bot_->stuck()) {
            std::fprintf(stderr, "bot: stuck: %s at %s\n", bot_->stuckReason().c_str(),
                         bot_->where(engine).c_str());
            status = 1;
        }
        const double worst = frameMs_.worst(), p99 = frameMs_.percentile(0.99);
        int n = 0;
        for (const Bot::Played& p : bot_->played())
            std::printf(
                "bot: cycle %d: %s (level %d) with %s (weapon %d): %s after %.1f s of play, closest enemy "
                "%.1f u\n",
                ++n, p.scene.c_str(), p.level, p.weapon.empty() ? "?" : p.weapon.c_str(), int(p.weaponId),
                p.won ? "won" : "lost", p.seconds, double(std::min(p.closest, 999.0f)));
        // The pacing and, for a loss, whether it was fair: how long its killer had been in view.
        n = 0;
        for (const Bot::Played& p : bot_->played()) {
            std::string killer;
            if (!p.won && !p.killer.empty()) {
                char buf[96];
                std::snprintf(buf, sizeof buf, ", killer %s in view %.1f s", p.killer.c_str(),
                              p.killerInView);
                killer = buf;
            }
            std::printf("bot: cycle %d pacing (%s): longest quiet %.1f s%s\n", ++n,
                        botSkillName(bot_->skill()), p.quiet, killer.c_str());
        }
        Korvel::SaveBox box;
        if (anvil::PreferencesStore::currentOrNull()) box = Korvel::SaveBoxLoader::Load();
        std::printf(
            "bot: cycles=%d won=%d lost=%d coins=%d level=%d frames=%ld worst_frame_ms=%.2f "
            "p99_frame_ms=%.2f\n",
            bot_->cycles(), bot_->won(), bot_->lost(), box.coins, box.displayLevelIndex, frames,
            double(worst), double(p99));
        // The log writes to stderr unbuffered: flush these first, so that where both go to one pipe
        // the lines come out whole and in order.
        std::fflush(stdout);
        char first[32];
        std::snprintf(first, sizeof first, "%.2f", firstFrameMs_);
        anvil::Log::info("bot: worst frame " + std::to_string(worstFrame_) + ": " + phaseText(worstPhases_) +
                         "; longest of each slot: " + phaseText(phaseWorst_) + "; first frame (start-up) " +
                         first + " ms");
        char split[96];
        std::snprintf(split, sizeof split, "bot: p99 of the frame's slots: update %.2f ms, draw %.2f ms",
                      updateMs_.percentile(0.99), drawMs_.percentile(0.99));
        anvil::Log::info(split);
        // On a busy machine a frame's real time includes the time its thread waited for a core:
        // its CPU time is the game's own work.
        if (mostCpuMs_ >= 0) {
            char cpu[160];
            std::snprintf(cpu, sizeof cpu,
                          "bot: CPU time of the frame's thread: worst frame %ld %.2f ms; most in frame %ld, "
                          "%.2f ms: ",
                          worstFrame_, worstFrameCpuMs_, mostCpuFrame_, mostCpuMs_);
            anvil::Log::info(cpu + phaseText(mostCpuPhases_));
        }
    }
    if (replay_ && frames < replay_->endFrame) {
        std::fprintf(stderr, "craftstrike: the replay stopped after %ld of its %ld frames\n", frames,
                     replay_->endFrame);
        status = 1;
    }
    if (prints()) std::printf("state hash: %s\n", hashText(stateHash(engine)).c_str());
    std::fflush(stdout);
    if (!options_.record.empty()) {
        recording_.endFrame = frames;
        if (frames > Recording::kMaxFrames) {
            // Longer than a recording may ask a replay to play: the first hour is kept.
            recording_.endFrame = Recording::kMaxFrames;
            std::erase_if(recording_.events,
                          [](const RecordedEvent& e) { return e.frame >= Recording::kMaxFrames; });
            std::erase_if(recording_.frameTimes,
                          [](const auto& ft) { return ft.first >= Recording::kMaxFrames; });
            std::erase_if(recording_.notes, [](const auto& n) { return n.first >= Recording::kMaxFrames; });
            anvil::Log::warning("craftstrike: the run took " + std::to_string(frames) +
                                " frames; the recording keeps the first " +
                                std::to_string(Recording::kMaxFrames));
        }
        std::string error;
        if (!writeRecordingFile(options_.record, recording_, error)) {
            std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
            status = 1;
        } else {
            anvil::Log::info("craftstrike: recording of " + std::to_string(frames) + " frames written to " +
                             options_.record);
        }
    }
    return status;
}

}  // namespace app
