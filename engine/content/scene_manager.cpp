// Scene manager: one loader thread per build, run one after another in request order, each at
// the background priority set when it starts; activation in request order on the main thread.
#include "engine/content/scene_manager.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace anvil {

// Shared by the main thread and the loader thread. The loader writes roots, errors and ok before
// it sets `finished` (release); the main thread reads them only after seeing it (acquire).
struct SceneOperation::Work {
    std::string name;
    AssetDatabase* db = nullptr;  // chosen at the request; used only while `dbAlive` holds
    std::weak_ptr<const void> dbAlive;
    std::atomic<float> fraction{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
    std::vector<std::unique_ptr<GameObject>> roots;
    ContentErrors errors;
    bool ok = false;
};

namespace {

struct Cancelled {};

// Building fills progress up to this; 0.9 means built and waiting for activation, 1 active.
constexpr float kBuildShare = 0.85f;

// Lowers the calling thread's scheduling priority below the one it started with (Linux applies
// nice values per thread), so a low setting never ranks the loader above a niced game.
void applyPriority(ThreadPriority p) {
#ifdef __EMSCRIPTEN__
    (void)p;  // a browser's workers have no priorities to set
#else
    const int lower = p == ThreadPriority::Low ? 10 : p == ThreadPriority::BelowNormal ? 5 : 0;
    if (!lower) return;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, tid);
    if (base == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, tid, std::min(base + lower, 19));
#endif
}

void placeAndActivate(Engine& engine, SceneId id, std::vector<std::unique_ptr<GameObject>>& roots) {
    // Every root is in the world before any hook runs, so creation hooks can find the whole scene.
    std::vector<GameObject*> placed;
    placed.reserve(roots.size());
    for (auto& r : roots) {
        placed.push_back(r.get());
        engine.placeUnder(std::move(r), nullptr, id);
    }
    roots.clear();
    for (GameObject* r : placed)
        if (!r->destroyRequested()) engine.activateTree(*r);
}

}  // namespace

SceneManager::~SceneManager() {
    stopBuilds();
}

void SceneManager::onShutdown(Engine&) {
    stopBuilds();
}

void SceneManager::stopBuilds() {
    buildQueue_.clear();
    if (building_) building_->cancel = true;
    if (thread_.joinable()) thread_.join();
    building_.reset();
}

AssetDatabase* SceneManager::database() {
    if (database_) return databaseAlive_.expired() ? nullptr : database_;
    return AssetDatabase::currentOrNull();
}

std::shared_ptr<SceneOperation> SceneManager::loadSceneAsync(std::string_view name) {
    AssetDatabase* db = database();
    if (!db) {
        Log::error(
            "cannot load scene \"" + std::string(name) + "\": " +
            (database_ ? "the asset database it was bound to is closed" : "no asset database is open"));
        return nullptr;
    }
    if (!db->sceneExists(name)) {
        Log::error("cannot load scene \"" + std::string(name) + "\": there is no scenes/" +
                   std::string(name) + ".scene.json under " + db->root().string());
        return nullptr;
    }
    auto op = std::make_shared<SceneOperation>();
    op->kind_ = SceneOperation::Kind::Load;
    op->name_ = std::string(name);
    op->work_ = std::make_shared<SceneOperation::Work>();
    op->work_->name = op->name_;
    op->work_->db = db;
    op->work_->dbAlive = db->lifetime();
    ops_.push_back(op);
    buildQueue_.push_back(op);
    startNextBuild();
    return op;
}

void SceneManager::startNextBuild() {
    while (!building_ && !buildQueue_.empty()) {
        auto op = buildQueue_.front();
        buildQueue_.erase(buildQueue_.begin());
        std::shared_ptr<SceneOperation::Work> work = op->work_;
        // The lease is taken here, on the main thread, so the database cannot be closed and freed
        // between starting the thread and the thread's first use of it.
        AssetDatabase::BuildLease lease =
            work->dbAlive.expired() ? AssetDatabase::BuildLease() : work->db->leaseForBuild();
        if (!lease) {
            work->errors.push_back({"scenes/" + work->name + ".scene.json", "", "",
                                    "the asset database was closed before the load started"});
            work->ok = false;
            work->finished.store(true, std::memory_order_release);
            continue;
        }
        building_ = work;
        startBuild(std::move(lease));
    }
}

void SceneManager::runBuild(SceneOperation::Work& work, const BuildProbe& probe, const BuildCheck& check) {
    AssetDatabase* db = work.db;
    try {
        work.ok = db->buildScene(work.name, work.roots, work.errors, [&](float f) {
            work.fraction.store(f, std::memory_order_relaxed);
            if (probe) probe(work.name, f);
            if (work.cancel) throw Cancelled{};
        });
    } catch (const Cancelled&) {
        work.ok = false;
    } catch (const std::exception& e) {
        work.ok = false;
        work.errors.push_back(
            {"scenes/" + work.name + ".scene.json", "", "", std::string("loading failed: ") + e.what()});
    }
    if (work.ok && check) {
        const std::size_t before = work.errors.size();
        try {
            check(work.name, work.roots, work.errors);
        } catch (const std::exception& e) {
            work.errors.push_back(
                {"scenes/" + work.name + ".scene.json", "", "", std::string("checking failed: ") + e.what()});
        }
        for (std::size_t i = before; i < work.errors.size(); ++i)
            if (!work.errors[i].warning) work.ok = false;
    }
    if (!work.ok) work.roots.clear();
    work.finished.store(true, std::memory_order_release);
}

void SceneManager::startBuild(AssetDatabase::BuildLease lease) {
    if (lockstep_) {
        // Lock-step waits for every build anyway: on the frame's own thread it costs no thread
        // start and no wait for a niced thread to be scheduled on a busy machine (a load taken
        // from a copy made ahead is a fraction of a millisecond). It is still seen from the next slot.
        runBuild(*building_, probe_, check_);
        (void)lease;
        return;
    }
    thread_ = std::thread([work = building_, lease = std::move(lease), probe = probe_, check = check_,
                           priority = priority_.load()] {
        applyPriority(priority);
        runBuild(*work, probe, check);
    });
}

void SceneManager::joinFinishedBuild() {
    if (!building_ || !building_->finished.load(std::memory_order_acquire)) return;
    if (thread_.joinable()) thread_.join();
    building_.reset();
    startNextBuild();
}

void SceneManager::prepareScenes(const std::vector<std::string>& names) {
    if (AssetDatabase* db = database()) db->prepareScenes(names);
}

std::shared_ptr<SceneOperation> SceneManager::unloadSceneAsync(std::string_view name) {
    Engine* engine = engine_ ? engine_ : Engine::currentOrNull();
    if (!engine || engine->sceneByName(name) < 0) {
        Log::error("cannot unload scene \"" + std::string(name) + "\": no loaded scene has that name");
        return nullptr;
    }
    auto op = std::make_shared<SceneOperation>();
    op->kind_ = SceneOperation::Kind::Unload;
    op->name_ = std::string(name);
    ops_.push_back(op);
    return op;
}

bool SceneManager::setActiveScene(std::string_view name) {
    Engine* engine = engine_ ? engine_ : Engine::currentOrNull();
    SceneId id = engine ? engine->sceneByName(name) : -1;
    if (id < 0) return false;
    engine->setActiveScene(id);
    return true;
}

std::string SceneManager::activeSceneName() const {
    Engine* engine = engine_ ? engine_ : Engine::currentOrNull();
    if (!engine) return {};
    const SceneInfo* info = engine->sceneInfo(engine->activeScene());
    return info ? info->name : std::string();
}

bool SceneManager::activate(Engine& engine, SceneOperation& op) {
    if (!op.activating_) {
        // Every root is in the world before any hook runs, so creation hooks can find the whole scene.
        op.activating_ = true;
        op.scene_ = engine.createScene(op.name_);
        for (auto& r : op.work_->roots) engine.placeUnder(std::move(r), nullptr, op.scene_);
        op.work_->roots.clear();
    }
    if (!engine.activateSceneSlice(op.scene_, activationBudget_)) return false;
    op.activating_ = false;
    op.progress_ = 1;
    op.done_ = true;
    op.work_.reset();
    return true;
}

void SceneManager::onSceneLoading(Engine& engine) {
    engine_ = &engine;
    // Lock-step: the build that is running finishes within this frame, so a run is the same
    // frame by frame however fast the loader thread happens to be.
    if (lockstep_ && building_ && thread_.joinable()) thread_.join();
    joinFinishedBuild();
    std::vector<std::shared_ptr<SceneOperation>> completed;
    bool earlierLoadWaiting = false;  // loads activate in the order they were asked for
    for (std::size_t i = 0; i < ops_.size();) {
        SceneOperation& op = *ops_[i];
        bool remove = false;
        if (op.kind_ == SceneOperation::Kind::Unload) {
            if (!op.started_) {
                op.started_ = true;
                SceneId id = engine.sceneByName(op.name_);
                if (id < 0) {
                    op.failed_ = true;
                    op.error_ = "scene \"" + op.name_ + "\" is no longer loaded";
                    Log::error("cannot unload: " + op.error_);
                    remove = true;
                } else {
                    engine.unloadScene(id);  // its objects go in this frame's destruction slot
                    op.progress_ = 0.5f;
                }
            } else {
                op.progress_ = 1;
                op.done_ = true;
                completed.push_back(ops_[i]);
                remove = true;
            }
        } else {
            SceneOperation::Work& w = *op.work_;
            // Lock-step: a build started in this slot is seen from the next one, however fast
            // its thread happens to be, so each frame looks the same on every run.
            const bool startedThisSlot = lockstep_ && building_.get() == &w;
            if (startedThisSlot) {
                earlierLoadWaiting = true;
            } else if (op.activating_ &&
                       !(engine.sceneInfo(op.scene_) && engine.sceneInfo(op.scene_)->loaded)) {
                op.activating_ = false;
                op.failed_ = true;
                op.error_ = "scene \"" + op.name_ + "\" was unloaded before its activation finished";
                Log::error("cannot load scene: " + op.error_);
                op.work_.reset();
                remove = true;
            } else if (w.finished.load(std::memory_order_acquire)) {
                if (!w.ok) {
                    op.failed_ = true;
                    op.error_ = w.errors.empty() ? "the load was cancelled" : joinErrors(w.errors);
                    Log::error("cannot load scene \"" + op.name_ + "\":\n" + op.error_);
                    op.work_.reset();
                    remove = true;
                } else {
                    for (auto& e : w.errors)
                        if (e.warning) Log::warning("scene \"" + op.name_ + "\": " + e.text());
                    w.errors.clear();
                    op.progress_ = 0.9f;
                    // An activation under way goes on even if the hold is set again meanwhile.
                    if ((op.allowActivation_ || op.activating_) && !earlierLoadWaiting) {
                        if (activate(engine, op)) {
                            completed.push_back(ops_[i]);
                            remove = true;
                        } else {
                            earlierLoadWaiting = true;
                        }
                    } else {
                        earlierLoadWaiting = true;
                    }
                }
            } else {
                op.progress_ =
                    std::max(op.progress_, kBuildShare * w.fraction.load(std::memory_order_relaxed));
                earlierLoadWaiting = true;
            }
        }
        if (remove)
            ops_.erase(ops_.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    // Callbacks may start new operations, so they run after the walk.
    for (auto& op : completed)
        if (auto cb = std::move(op->completed_)) {
            op->completed_ = nullptr;
            cb(*op);
        }
}

SceneManager& installContent(Engine& engine, AssetDatabase& database) {
    SceneManager& m = engine.getOrAddModule<SceneManager>();
    m.setDatabase(&database);
    m.engine_ = &engine;  // unloads and the active scene work on this engine before its first frame
    if (!m.remappingInstalled_) {
        installReflectedRemapping(engine, database.registry());
        m.remappingInstalled_ = true;
    }
    return m;
}

void applyFrameBudgets(Engine& engine, SceneManager& scenes, const FrameBudgets& budgets) {
    scenes.setActivationBudget(budgets.activationComponents);
    engine.setFreeBudget(budgets.freedObjects);
}

std::string loadSceneNow(Engine& engine, std::string_view name, AssetDatabase* database) {
    AssetDatabase* db = database ? database : AssetDatabase::currentOrNull();
    if (!db) return "cannot load scene \"" + std::string(name) + "\": no asset database is open";
    std::vector<std::unique_ptr<GameObject>> roots;
    ContentErrors errors;
    if (!db->buildScene(name, roots, errors)) return joinErrors(errors);
    for (auto& e : errors)
        if (e.warning) Log::warning("scene \"" + std::string(name) + "\": " + e.text());
    SceneId id = engine.createScene(std::string(name));
    engine.setActiveScene(id);
    placeAndActivate(engine, id, roots);
    return {};
}

}  // namespace anvil
