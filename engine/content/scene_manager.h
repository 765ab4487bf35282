// SceneManager: the engine module that loads and unloads scenes by name, additively and in the
// background. Parsing and building run on a loader thread; only activation (adding the built
// objects to the engine as a new scene and running their creation and enable hooks) runs on the
// main thread, in the frame's scene-loading slot, so no frame waits on a file.
//
//   auto op = engine.getOrAddModule<SceneManager>().loadSceneAsync("Level1");
//   op->setAllowSceneActivation(false);   // progress stops at 0.9 until allowed
//   ... each frame: op->progress() rises; op->isDone() once the scene is active in the world
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/content_error.h"
#include "engine/content/reflect.h"
#include "engine/core/module.h"

namespace anvil {

// How hard the loader thread competes with the frame: Low and BelowNormal lower its OS
// scheduling priority. The values match the usual engine convention.
enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };
inline const EnumInfo& reflectEnum(ThreadPriority) {
    return enumNames<ThreadPriority>("ThreadPriority", {{"Low", ThreadPriority::Low},
                                                        {"BelowNormal", ThreadPriority::BelowNormal},
                                                        {"Normal", ThreadPriority::Normal},
                                                        {"High", ThreadPriority::High}});
}

class SceneOperation {
public:
    enum class Kind { Load, Unload };

    Kind kind() const { return kind_; }
    const std::string& sceneName() const { return name_; }
    // 0 to 1, as of this frame's scene-loading slot: a load rises to 0.85 while it builds, is 0.9
    // once built (and holds there until it may activate), and 1 when its scene is in the world.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    // A failed operation never becomes done; error() says why (every content error, one a line).
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    bool allowSceneActivation() const { return allowActivation_; }
    // Loads only; unloads ignore it.
    void setAllowSceneActivation(bool allow) { allowActivation_ = allow; }
    // The loaded scene, once activated (-1 before).
    SceneId scene() const { return scene_; }
    // One-shot: called once when the operation is done, then cleared.
    void onCompleted(std::function<void(SceneOperation&)> callback) { completed_ = std::move(callback); }

private:
    friend class SceneManager;
    struct Work;
    Kind kind_ = Kind::Load;
    std::string name_;
    float progress_ = 0;
    bool done_ = false;
    bool failed_ = false;
    bool allowActivation_ = true;
    bool started_ = false;
    bool activating_ = false;  // its scene is in the world, its activation spread over frames
    std::string error_;
    SceneId scene_ = -1;
    std::function<void(SceneOperation&)> completed_;
    std::shared_ptr<Work> work_;  // shared with the loader thread
};

class SceneManager : public Module {
public:
    // Uses AssetDatabase::current() at each request (so getOrAddModule<SceneManager>() works).
    SceneManager() = default;
    explicit SceneManager(AssetDatabase& database) { setDatabase(&database); }
    ~SceneManager() override;

    // The database loads use (null: AssetDatabase::current() at each request). Loads asked for
    // after it is destroyed, or still queued then, fail with a message instead of touching it.
    void setDatabase(AssetDatabase* database) {
        database_ = database;
        databaseAlive_ = database ? database->lifetime() : std::weak_ptr<const void>();
    }

    // Starts building the scene on the loader thread. Null when there is no such scene file
    // (logged); content errors found while building fail the operation instead.
    std::shared_ptr<SceneOperation> loadSceneAsync(std::string_view name);
    // Destroys every object of the loaded scene with that name (at the end of the next frame's
    // destruction slot). Null when no loaded scene has that name (logged).
    std::shared_ptr<SceneOperation> unloadSceneAsync(std::string_view name);

    // The scene new objects go to. False when no loaded scene has that name.
    bool setActiveScene(std::string_view name);
    std::string activeSceneName() const;

    void setBackgroundLoadingPriority(ThreadPriority priority) { priority_ = priority; }
    ThreadPriority backgroundLoadingPriority() const { return priority_; }

    // Scenes likely to be loaded soon: their prototypes are built in the background, so that
    // their load only copies (AssetDatabase::prepareScenes). Changes nothing a load gives.
    void prepareScenes(const std::vector<std::string>& names);

    // Lock-step builds (the headless runner): builds run on the calling thread (the headless
    // frame would wait for them anyway), and a build started in a slot is seen only from the next
    // one, so what happens in which frame does not depend on thread timing.
    // The window build leaves it off, so no frame waits on a load.
    void setLockstepBuilds(bool on) { lockstep_ = on; }
    bool lockstepBuilds() const { return lockstep_; }

    // Activation spread over frames: each frame's scene-loading slot activates the loading scene
    // until about this many components were enabled (0, the default: all in one frame). The load
    // is done once its whole scene is active; until then the scene is held (Engine::
    // activateSceneSlice): nothing of it starts, and later loads wait their turn.
    void setActivationBudget(int componentsPerFrame) {
        activationBudget_ = componentsPerFrame < 0 ? 0 : componentsPerFrame;
    }
    int activationBudget() const { return activationBudget_; }

    // Operations not yet done or failed, in request order.
    std::size_t pendingOperations() const { return ops_.size(); }

    // Pacing and fault injection for tests: called on the loader thread right after each progress
    // report of a build (fraction in [0, 1]) is published; a probe that throws fails the load.
    using BuildProbe = std::function<void(std::string_view scene, float fraction)>;
    void setBuildProbe(BuildProbe probe) { probe_ = std::move(probe); }

    // A check of each scene an asynchronous load built, before any of it is in the world (the
    // game refuses a level that holds a second game root). It runs on the loader thread and may
    // read only the detached tree; a problem it reports fails the load as a content error does.
    using BuildCheck =
        std::function<void(std::string_view scene, const std::vector<std::unique_ptr<GameObject>>& roots,
                           ContentErrors& errors)>;
    void setBuildCheck(BuildCheck check) { check_ = std::move(check); }

    void onSceneLoading(Engine& engine) override;
    void onShutdown(Engine& engine) override;

private:
    AssetDatabase* database();
    void startNextBuild();
    void startBuild(AssetDatabase::BuildLease lease);
    static void runBuild(SceneOperation::Work& work, const BuildProbe& probe, const BuildCheck& check);
    void joinFinishedBuild();
    // True once the operation's scene is wholly active.
    bool activate(Engine& engine, SceneOperation& op);
    void stopBuilds();

    friend SceneManager& installContent(Engine&, AssetDatabase&);
    AssetDatabase* database_ = nullptr;
    std::weak_ptr<const void> databaseAlive_;
    Engine* engine_ = nullptr;
    bool remappingInstalled_ = false;
    bool lockstep_ = false;
    int activationBudget_ = 0;
    std::vector<std::shared_ptr<SceneOperation>> ops_;
    std::vector<std::shared_ptr<SceneOperation>> buildQueue_;  // loads waiting for the loader thread
    std::shared_ptr<SceneOperation::Work> building_;
    std::thread thread_;
    std::atomic<ThreadPriority> priority_{ThreadPriority::Normal};
    BuildProbe probe_;
    BuildCheck check_;
};

// Adds a SceneManager bound to `database` and installs the instantiation hook that remaps
// reflected references in copies, once per engine (calling it again only rebinds the database).
SceneManager& installContent(Engine& engine, AssetDatabase& database);

// The game's per-frame budgets (the window and the headless game alike, and the benchmarks that
// load levels as the game does): a level's activation and the freeing of what an unload
// destroyed are spread over the frames of the transition cover, so that no frame takes them whole.
struct FrameBudgets {
    int activationComponents = 300;  // components enabled per frame while a scene activates
    int freedObjects = 300;          // destroyed objects freed per frame
};
void applyFrameBudgets(Engine& engine, SceneManager& scenes, const FrameBudgets& budgets = {});

// Builds and activates a scene at once, on the calling thread (the headless runner's --scene).
// Returns the error text, every problem one a line; empty on success. The scene becomes active.
std::string loadSceneNow(Engine& engine, std::string_view name, AssetDatabase* database = nullptr);

}  // namespace anvil
