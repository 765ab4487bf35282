// Engine: owns the scenes and their objects, the clock, input and screen, and runs the frame.
//
// One frame (step):
//   input; pending first-active hooks; zero or more fixed steps of 0.02 s (physics-step hooks,
//   then the physics module); taps; frame hooks; waiting routines; tweens; after-frame hooks;
//   scene loading; deferred destruction; drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/camera_math.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/module.h"
#include "engine/core/screen.h"
#include "engine/core/time.h"

namespace anvil {

// Where the real time of one frame went, slot by slot, in milliseconds (off unless asked for:
// the bot's run turns it on to say what its worst frame spent its time on).
struct FramePhases {
    enum Phase {
        Input,
        Starts,
        Physics,
        Taps,
        Update,
        Routines,
        Tweens,
        LateUpdate,
        SceneLoading,
        Destroys,
        Draw,
        Count
    };
    double ms[Count] = {};
    static const char* name(int phase);
};

struct SceneInfo {
    SceneId id = -1;
    std::string name;
    bool loaded = false;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine most recently created and still alive (the game has one).
    static Engine& current();
    static Engine* currentOrNull();

    Time& time() { return time_; }
    Input& input() { return input_; }
    Screen& screen() { return screen_; }

    // Runs one frame with the given unscaled frame time.
    void step(float unscaledDeltaTime);
    // With timing on, lastFramePhases() says how the last step's real time was spent.
    void setPhaseTiming(bool on) { phaseTiming_ = on; }
    const FramePhases& lastFramePhases() const { return phases_; }

    // Objects.
    GameObject& createObject(std::string name = "GameObject", Transform* parent = nullptr);
    // Takes a detached tree into the world (into the active scene, or under `parent`).
    GameObject& adopt(std::unique_ptr<GameObject> tree, Transform* parent = nullptr, SceneId scene = -1);
    // Copies a tree (a template or a live object) into the world.
    GameObject& instantiate(const GameObject& original, Transform* parent = nullptr,
                            bool worldPositionStays = false);
    GameObject& instantiate(const GameObject& original, Vec3 position, Quat rotation,
                            Transform* parent = nullptr);
    // Destruction takes effect at the end of the frame in which the delay has run out.
    void destroy(GameObject& object, float delaySeconds = 0);
    void destroy(Component& component, float delaySeconds = 0);

    // First active object with that name (or a path "Root/Child") in any loaded scene.
    GameObject* find(std::string_view nameOrPath);
    template <class T>
    T* findObjectOfType(bool includeInactive = false) {
        T* found = nullptr;
        forEachRoot([&](GameObject& r) {
            if (!found) found = r.getComponentInChildren<T>(includeInactive);
        });
        return found;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) {
        std::vector<T*> out;
        forEachRoot([&](GameObject& r) {
            for (T* t : r.getComponentsInChildren<T>(includeInactive)) out.push_back(t);
        });
        return out;
    }

    // Scenes.
    SceneId createScene(std::string name);
    SceneId activeScene() const { return activeScene_; }
    void setActiveScene(SceneId id);
    const SceneInfo* sceneInfo(SceneId id) const;
    SceneId sceneByName(std::string_view name) const;  // -1 if not loaded
    std::vector<SceneId> scenes() const;
    std::vector<GameObject*> roots(SceneId id) const;
    // Destroys every object of the scene at the end of this frame, then forgets the scene.
    void unloadScene(SceneId id);
    // Activation spread over frames (the scene manager's per-frame budget): gives the placed,
    // not yet active objects of the scene their creation and enable hooks in tree order, and
    // stops before the next object once `componentBudget` components were enabled in this call
    // (0: no limit). True once the whole scene is active. Until then the scene is held: none of
    // its components starts, its routines wait and its bodies neither move nor report contacts,
    // so every object of the scene has had its creation hooks before any of it starts.
    bool activateSceneSlice(SceneId id, int componentBudget);
    bool sceneHeld(SceneId id) const;
    bool held(const GameObject& object) const { return !heldScenes_.empty() && sceneHeld(object.scene()); }
    // True while any scene is held (none is, outside a spread activation).
    bool anyHeld() const { return !heldScenes_.empty(); }
    // Freeing spread over frames: destroyed objects (hooks run, modules told, handles already
    // empty) are freed at most this many a frame, children before their parents (0: all at
    // once, the default). Only memory is returned later; nothing of them takes part any more.
    void setFreeBudget(int objectsPerFrame) { freeBudget_ = objectsPerFrame < 0 ? 0 : objectsPerFrame; }
    int freeBudget() const { return freeBudget_; }
    std::size_t objectsAwaitingFree() const { return graveyard_.size(); }

    // Modules.
    template <class T, class... Args>
    T& addModule(Args&&... args) {
        auto m = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *m;
        modules_.push_back({std::type_index(typeid(T)), std::move(m)});
        return ref;
    }
    template <class T>
    T* module() const {
        for (auto& m : modules_)
            if (m.type == std::type_index(typeid(T))) return static_cast<T*>(m.module.get());
        return nullptr;
    }
    template <class T>
    T& getOrAddModule() {
        if (T* m = module<T>()) return *m;
        return addModule<T>();
    }

    // The main camera's current view, supplied by the camera component that is the main camera
    // (render layer); lower layers (taps, UI) read it through here. Null source: no main camera.
    using CameraSource = std::function<bool(CameraView&)>;
    void setMainCameraSource(CameraSource source) { cameraSource_ = std::move(source); }
    bool mainCameraView(CameraView& out) const { return cameraSource_ && cameraSource_(out); }

    // Application pause (focus lost or minimised) and resume.
    void setApplicationPaused(bool paused);
    bool applicationPaused() const { return paused_; }
    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Routines (components call these through startRoutine).
    RoutineId startRoutine(Component& owner, Routine routine);
    void stopRoutine(RoutineId id);
    void stopRoutinesOf(const Component& owner);
    bool routineRunning(RoutineId id) const;
    std::size_t routineCount() const;

    // Called by objects and components when the hierarchy or enabled state changes.
    void markHooksDirty() { hooksDirty_ = true; }
    // Counts the layer changes of this engine's objects (GameObject::setLayer), so that what
    // filters by layer can tell, without walking every object, that nothing changed.
    std::uint64_t layerChanges() const { return layerChanges_; }
    void noteLayerChange() { ++layerChanges_; }
    void onActiveChanged(GameObject& object, bool wasActiveInHierarchy);
    void onComponentAdded(Component& component);
    void onComponentEnabledChanged(Component& component);
    void onReparented(GameObject& object, bool wasActiveInHierarchy);
    // Gives a live tree's hooks their due: creation, enable, queued first-active.
    void activateTree(GameObject& root);
    std::unique_ptr<GameObject> takeFromOwner(GameObject& object);
    void placeUnder(std::unique_ptr<GameObject> object, Transform* parent, SceneId scene);
    void moveRoot(GameObject& root, int index);

    // Called for each newly instantiated component after its references have been remapped,
    // before any hook runs (the content layer remaps reflected references here).
    using InstantiateHook = std::function<void(const RefRemap&, GameObject& copyRoot)>;
    void addInstantiateHook(InstantiateHook hook) { instantiateHooks_.push_back(std::move(hook)); }

private:
    struct ModuleEntry {
        std::type_index type;
        std::unique_ptr<Module> module;
    };
    struct Scene {
        SceneInfo info;
        std::vector<std::unique_ptr<GameObject>> roots;
    };
    struct PendingDestroy {
        std::weak_ptr<const char> token;
        GameObject* object = nullptr;
        Component* component = nullptr;
        double remaining = 0;
        std::uint64_t requestedFrame = 0;  // the delay counts frames after this one
    };
    struct RoutineSlot {
        std::uint32_t id = 0;
        Routine::Handle handle;
        Component* owner = nullptr;
        std::weak_ptr<const char> ownerToken;
        bool running = false;
        bool stop = false;
    };

    template <class Fn>
    void forEachRoot(Fn&& fn) {
        for (auto& s : scenes_)
            for (std::size_t i = 0; i < s->roots.size(); ++i) fn(*s->roots[i]);
    }
    Scene* findScene(SceneId id) const;
    void bindTree(GameObject& root, SceneId scene);
    void refreshActive(GameObject& root, bool parentActive);
    // refreshActive that stops before activating an object once `limit` components were enabled
    // since `start` (limit 0: never, which is refreshActive); false when it stopped.
    bool refreshActiveWithin(GameObject& object, bool parentActive, std::uint64_t start, int limit,
                             int depth);
    // Moves destroyed trees to the graveyard, one object an entry, their life tokens released.
    void bury(std::vector<std::unique_ptr<GameObject>>& trees);
    void freeBuried(bool all);
    void fireActivation(GameObject& object, bool becameActive);
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void runPendingStarts();
    void rebuildHookLists();
    void runRoutines();
    void processDestroys(bool all);
    void destroyBatch(const std::vector<PendingDestroy>& due);
    void sweepDeadStarts();
    // Stops, disables and destroys one component (its hooks run once however it goes).
    void tearDownComponent(Component& c);
    void callDestroyHooks(GameObject& object);
    // Tells every module that each object of the tree is going.
    void announceDestroyed(GameObject& root);
    void destroyRoutineFrame(RoutineSlot& slot);
    template <class Fn>
    void runHookList(std::vector<Component*>& list, Fn&& call);

    Time time_;
    Input input_;
    Screen screen_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    SceneId activeScene_ = -1;
    SceneId nextScene_ = 0;
    std::vector<ModuleEntry> modules_;
    std::vector<InstantiateHook> instantiateHooks_;
    CameraSource cameraSource_;
    std::vector<Component*> startQueue_;
    std::vector<Component*> startWork_;
    std::vector<Component*> startHeld_;  // starts kept back while their scene is held
    std::vector<SceneId> heldScenes_;
    std::uint64_t layerChanges_ = 0;
    std::uint64_t enabledCount_ = 0;  // components enabled so far (the activation budget's unit)
    std::vector<std::unique_ptr<GameObject>> graveyard_;  // freed from the back: children first
    int freeBudget_ = 0;
    std::vector<Component*> fixedList_, updateList_, lateList_;
    bool hooksDirty_ = true;
    std::vector<PendingDestroy> destroyQueue_;
    std::vector<RoutineSlot> routines_;
    std::uint32_t nextRoutineId_ = 0;
    bool paused_ = false;
    bool phaseTiming_ = false;
    FramePhases phases_;
    bool quitRequested_ = false;
    bool shuttingDown_ = false;
    bool deadStartsQueued_ = false;  // the start queue holds components whose destruction began
    Engine* previous_ = nullptr;
};

}  // namespace anvil
