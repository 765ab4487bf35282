// Engine: the frame loop, lifecycle hooks, activation, instantiation, destruction and scenes.
#include "engine/core/engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <unordered_set>

#include "engine/core/log.h"

namespace anvil {

namespace {
Engine* g_current = nullptr;

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A hook that throws is logged with its component and the game goes on.
template <class Fn>
void guarded(Component& c, const char* hook, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::error(std::string(hook) + " of " + std::string(c.typeName()) +
                   (c.attached() ? " on " + c.gameObject().path() : std::string()) + " failed: " + e.what());
    }
}

constexpr double kWaitEpsilon = 1e-6;
// How deep below a root a spread activation may pause (Engine::refreshActiveWithin).
constexpr int kSliceDepth = 2;
}  // namespace

namespace detail {
std::uint64_t currentFrameForWaits() {
    return g_current ? g_current->time().frameCount() : 0;
}
}  // namespace detail

double Time::realtimeSinceStartup() const {
    return wallSeconds() - startWall_;
}

Engine::Engine() {
    previous_ = g_current;
    g_current = this;
    time_.startWall_ = wallSeconds();
    activeScene_ = createScene("Main");
    startQueue_.reserve(256);
    startWork_.reserve(256);
}

Engine::~Engine() {
    shuttingDown_ = true;
    // Nothing starts any more; dropping the queue first keeps teardown linear.
    for (Component* c : startQueue_)
        if (c) c->startQueued_ = false;
    startQueue_.clear();
    // Every live object gets its disable and destroy hooks while the modules still exist.
    for (auto& s : scenes_)
        for (auto& r : s->roots) callDestroyHooks(*r);
    for (auto& s : scenes_)
        for (auto& r : s->roots) announceDestroyed(*r);
    for (auto& slot : routines_) destroyRoutineFrame(slot);
    routines_.clear();
    freeBuried(true);
    // Modules let go of what they track (loader threads joined, tweens dropped, lists cleared)
    // while every object still exists, so no component's destructor reaches a module's stale list.
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onShutdown(*this);
    scenes_.clear();
    modules_.clear();
    if (g_current == this) g_current = previous_;
}

Engine& Engine::current() {
    if (!g_current) throw std::logic_error("no engine is running");
    return *g_current;
}
Engine* Engine::currentOrNull() {
    return g_current;
}

// ---- frame ---------------------------------------------------------------------------------------

const char* FramePhases::name(int phase) {
    static const char* const names[Count] = {"input",         "starts",   "physics", "taps",
                                             "update",        "routines", "tweens",  "late-update",
                                             "scene-loading", "destroys", "draw"};
    return phase >= 0 && phase < Count ? names[phase] : "?";
}

namespace {
// Marks the end of each slot of a frame when phase timing is on; one clock read per slot.
class PhaseClock {
public:
    PhaseClock(bool on, FramePhases& out) : on_(on), out_(out) {
        if (on_) {
            out_ = FramePhases{};
            last_ = std::chrono::steady_clock::now();
        }
    }
    void mark(FramePhases::Phase p) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        out_.ms[p] += std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
    }

private:
    bool on_;
    FramePhases& out_;
    std::chrono::steady_clock::time_point last_;
};
}  // namespace

void Engine::step(float unscaledDt) {
    // A negative or NaN frame time would poison every clock from here on.
    if (!(unscaledDt >= 0)) unscaledDt = 0;
    PhaseClock clock(phaseTiming_, phases_);
    Time& t = time_;
    ++t.frameCount_;
    t.unscaledDeltaTime_ = unscaledDt;
    t.deltaTime_ = unscaledDt * t.timeScale_;
    t.unscaledTime_ += unscaledDt;
    t.time_ += t.deltaTime_;

    input_.beginFrame();
    // Modules are walked by index: a slot may add one (the first renderer of an activated scene adds
    // the render registry), which moves the list.
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onInput(*this);
    clock.mark(FramePhases::Input);

    runPendingStarts();
    clock.mark(FramePhases::Starts);

    // Fixed steps: the accumulator takes scaled time; a bound keeps a long frame from spiralling.
    t.fixedAccumulator_ += t.deltaTime_;
    int steps = 0;
    while (t.fixedAccumulator_ + kWaitEpsilon >= t.fixedDeltaTime_ && steps < t.maxFixedSteps_) {
        t.fixedAccumulator_ -= t.fixedDeltaTime_;
        t.fixedTime_ += t.fixedDeltaTime_;
        ++steps;
        t.inFixedStep_ = true;
        runHookList(fixedList_, [](Component& c) { HookCaller::fixedUpdate(c); });
        for (std::size_t mi = 0; mi < modules_.size(); ++mi)
            modules_[mi].module->onPhysicsStep(*this, t.fixedDeltaTime_);
        t.inFixedStep_ = false;
    }
    if (steps == t.maxFixedSteps_ && t.fixedAccumulator_ > t.fixedDeltaTime_) t.fixedAccumulator_ = 0;
    clock.mark(FramePhases::Physics);

    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onTaps(*this);
    clock.mark(FramePhases::Taps);
    runHookList(updateList_, [](Component& c) { HookCaller::update(c); });
    clock.mark(FramePhases::Update);
    runRoutines();
    clock.mark(FramePhases::Routines);
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onTweens(*this);
    clock.mark(FramePhases::Tweens);
    runHookList(lateList_, [](Component& c) { HookCaller::lateUpdate(c); });
    clock.mark(FramePhases::LateUpdate);
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onSceneLoading(*this);
    clock.mark(FramePhases::SceneLoading);
    // What earlier frames destroyed is freed first, within the budget, then this frame's batch.
    if (!graveyard_.empty()) freeBuried(false);
    processDestroys(false);
    clock.mark(FramePhases::Destroys);
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onDraw(*this);
    clock.mark(FramePhases::Draw);
}

template <class Fn>
void Engine::runHookList(std::vector<Component*>& list, Fn&& call) {
    if (hooksDirty_) rebuildHookLists();
    // The list is not rebuilt during the walk; components that stop being active are skipped,
    // components created meanwhile start next frame, and nothing is freed before the frame ends.
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component& c = *list[i];
        if (!c.enableFired_) continue;
        guarded(c, "frame hook", [&] { call(c); });
    }
}

void Engine::rebuildHookLists() {
    hooksDirty_ = false;
    fixedList_.clear();
    updateList_.clear();
    lateList_.clear();
    forEachRoot([&](GameObject& root) {
        root.visit(false, [&](const GameObject& o) {
            for (auto& cp : o.components_) {
                Component& c = *cp;
                if (!c.started_ || !c.enableFired_) continue;
                std::uint32_t mask = c.hookMask();
                if (mask & kHookFixedUpdate) fixedList_.push_back(&c);
                if (mask & kHookUpdate) updateList_.push_back(&c);
                if (mask & kHookLateUpdate) lateList_.push_back(&c);
            }
            return true;
        });
    });
}

void Engine::runPendingStarts() {
    if (startQueue_.empty()) return;
    startWork_.swap(startQueue_);
    for (Component*& c : startWork_) {
        if (!c) continue;
        // A held scene's components stay queued, in their order, until the whole scene is active.
        if (c->owner_ && held(*c->owner_)) {
            startHeld_.push_back(c);
            c = nullptr;
            continue;
        }
        c->startQueued_ = false;
    }
    for (std::size_t i = 0; i < startWork_.size(); ++i) {
        Component* c = startWork_[i];
        if (!c || c->started_ || !c->enableFired_) continue;
        c->started_ = true;
        hooksDirty_ = true;
        guarded(*c, "start", [&] { HookCaller::start(*c); });
    }
    startWork_.clear();
    if (!startHeld_.empty()) {
        startHeld_.insert(startHeld_.end(), startQueue_.begin(), startQueue_.end());
        startQueue_.swap(startHeld_);
        startHeld_.clear();
    }
}

// ---- activation ----------------------------------------------------------------------------------

void Engine::enableComponent(Component& c) {
    if (c.enableFired_) return;
    c.enableFired_ = true;
    ++enabledCount_;
    hooksDirty_ = true;
    if (!c.started_ && !c.startQueued_) {
        c.startQueued_ = true;
        startQueue_.push_back(&c);
    }
    guarded(c, "enable", [&] { HookCaller::enable(c); });
}

void Engine::disableComponent(Component& c) {
    if (!c.enableFired_) return;
    c.enableFired_ = false;
    hooksDirty_ = true;
    guarded(c, "disable", [&] { HookCaller::disable(c); });
}

void Engine::fireActivation(GameObject& o, bool becameActive) {
    hooksDirty_ = true;
    if (becameActive) {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            if (!c.created_) {
                c.created_ = true;
                guarded(c, "create", [&] { HookCaller::create(c); });
            }
            if (c.enabled_ && o.activeInHierarchy_ && !c.destroyRequested_) enableComponent(c);
        }
    } else {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            stopRoutinesOf(c);
            disableComponent(c);
        }
    }
}

void Engine::refreshActive(GameObject& o, bool parentActive) {
    refreshActiveWithin(o, parentActive, 0, 0, 0);
}

bool Engine::refreshActiveWithin(GameObject& o, bool parentActive, std::uint64_t start, int limit,
                                 int depth) {
    bool now = parentActive && o.activeSelf_ && !o.destroyRequested_;
    if (now != o.activeInHierarchy_) {
        // A slice ends only before a whole piece of the scene (an object at most two below a
        // root, as a placed template is): a body and the colliders under it, a character and its
        // bones, come to life in one frame, as they would with the scene activated at once.
        if (now && limit > 0 && depth <= kSliceDepth && enabledCount_ - start >= std::uint64_t(limit))
            return false;
        o.activeInHierarchy_ = now;
        fireActivation(o, now);
    }
    // Hooks may change the children; index so additions are seen and removals are safe.
    for (std::size_t i = 0; i < o.transform_.children_.size(); ++i)
        if (!refreshActiveWithin(*o.transform_.children_[i], o.activeInHierarchy_, start, limit, depth + 1))
            return false;
    return true;
}

bool Engine::activateSceneSlice(SceneId id, int componentBudget) {
    Scene* s = findScene(id);
    if (!s || !s->info.loaded) return true;  // unloaded meanwhile: held until its objects are gone
    if (!sceneHeld(id)) heldScenes_.push_back(id);
    // Each slice walks the scene from its first root: what is already active costs only the walk,
    // and the walk sees the tree as the hooks of earlier slices left it.
    const std::uint64_t start = enabledCount_;
    for (std::size_t i = 0; i < s->roots.size(); ++i) {
        GameObject& r = *s->roots[i];
        if (r.destroyRequested_) continue;
        if (!refreshActiveWithin(r, true, start, componentBudget, 0)) return false;
        s = findScene(id);  // hooks may create scenes
        if (!s) break;
    }
    std::erase(heldScenes_, id);
    return true;
}

bool Engine::sceneHeld(SceneId id) const {
    return std::find(heldScenes_.begin(), heldScenes_.end(), id) != heldScenes_.end();
}

void Engine::activateTree(GameObject& root) {
    GameObject* p = root.parentObject();
    refreshActive(root, p ? p->activeInHierarchy_ : true);
}

void Engine::onActiveChanged(GameObject& object, bool) {
    activateTree(object);
}

void Engine::onReparented(GameObject& object, bool) {
    GameObject* p = object.parentObject();
    SceneId scene = p ? p->scene_ : object.scene_;
    if (scene != object.scene_) bindTree(object, scene);
    hooksDirty_ = true;
    activateTree(object);
}

void Engine::onComponentAdded(Component& c) {
    GameObject& o = c.gameObject();
    hooksDirty_ = true;
    if (!o.activeInHierarchy_) return;
    c.created_ = true;
    guarded(c, "create", [&] { HookCaller::create(c); });
    if (c.enabled_ && o.activeInHierarchy_) enableComponent(c);
}

void Engine::onComponentEnabledChanged(Component& c) {
    if (!c.owner_->activeInHierarchy_ || !c.created_ || c.destroyRequested_) return;
    if (c.enabled_)
        enableComponent(c);
    else
        disableComponent(c);
}

void Engine::setApplicationPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    std::vector<Component*> targets;
    forEachRoot([&](GameObject& r) {
        r.visit(false, [&](const GameObject& o) {
            for (auto& c : o.components_)
                if (c->enableFired_) targets.push_back(c.get());
            return true;
        });
    });
    for (Component* c : targets)
        guarded(*c, "application pause", [&] { HookCaller::applicationPause(*c, paused); });
}

// ---- objects -------------------------------------------------------------------------------------

Engine::Scene* Engine::findScene(SceneId id) const {
    for (auto& s : scenes_)
        if (s->info.id == id) return s.get();
    return nullptr;
}

void Engine::bindTree(GameObject& root, SceneId scene) {
    root.visit(true, [&](const GameObject& co) {
        auto& o = const_cast<GameObject&>(co);
        o.engine_ = this;
        o.scene_ = scene;
        return true;
    });
}

void Engine::placeUnder(std::unique_ptr<GameObject> object, Transform* parent, SceneId scene) {
    GameObject& o = *object;
    if (parent) {
        o.transform_.parent_ = parent;
        parent->children_.push_back(std::move(object));
        scene = parent->gameObject().scene_;
    } else {
        o.transform_.parent_ = nullptr;
        Scene* s = findScene(scene);
        if (!s) s = findScene(activeScene_);
        if (!s) s = scenes_.front().get();
        scene = s->info.id;
        s->roots.push_back(std::move(object));
    }
    if (o.engine_ != this || o.scene_ != scene) bindTree(o, scene);
    hooksDirty_ = true;
}

std::unique_ptr<GameObject> Engine::takeFromOwner(GameObject& object) {
    std::vector<std::unique_ptr<GameObject>>* list = nullptr;
    if (Transform* p = object.transform_.parent_)
        list = &p->children_;
    else if (Scene* s = findScene(object.scene_))
        list = &s->roots;
    if (!list) throw std::logic_error("object " + object.path() + " has no owner");
    auto it = std::find_if(list->begin(), list->end(), [&](auto& u) { return u.get() == &object; });
    if (it == list->end()) throw std::logic_error("object " + object.path() + " is not where its owner says");
    auto owned = std::move(*it);
    list->erase(it);
    hooksDirty_ = true;
    return owned;
}

void Engine::moveRoot(GameObject& root, int index) {
    Scene* s = findScene(root.scene_);
    if (!s) return;
    auto& r = s->roots;
    auto it = std::find_if(r.begin(), r.end(), [&](auto& u) { return u.get() == &root; });
    if (it == r.end()) return;
    auto owned = std::move(*it);
    r.erase(it);
    std::size_t at = std::min<std::size_t>(std::size_t(std::max(index, 0)), r.size());
    r.insert(r.begin() + std::ptrdiff_t(at), std::move(owned));
    hooksDirty_ = true;
}

GameObject& Engine::createObject(std::string name, Transform* parent) {
    return adopt(std::make_unique<GameObject>(std::move(name)), parent);
}

GameObject& Engine::adopt(std::unique_ptr<GameObject> tree, Transform* parent, SceneId scene) {
    GameObject& o = *tree;
    if (parent && parent->gameObject().engine_ != this) {
        Log::error("cannot place " + o.name() + " under an object outside the world");
        parent = nullptr;
    }
    placeUnder(std::move(tree), parent, scene < 0 ? activeScene_ : scene);
    activateTree(o);
    return o;
}

GameObject& Engine::instantiate(const GameObject& original, Transform* parent, bool worldPositionStays) {
    RefRemap map;
    auto copy = original.cloneTree(map);
    GameObject& c = *copy;
    for (auto& hook : instantiateHooks_) hook(map, c);
    if (worldPositionStays && original.inWorld()) {
        Vec3 wp = original.transform().position();
        Quat wr = original.transform().rotation();
        placeUnder(std::move(copy), parent, activeScene_);
        c.transform().setPosition(wp);
        c.transform().setRotation(wr);
    } else {
        placeUnder(std::move(copy), parent, activeScene_);
    }
    activateTree(c);
    return c;
}

GameObject& Engine::instantiate(const GameObject& original, Vec3 position, Quat rotation, Transform* parent) {
    RefRemap map;
    auto copy = original.cloneTree(map);
    GameObject& c = *copy;
    for (auto& hook : instantiateHooks_) hook(map, c);
    placeUnder(std::move(copy), parent, activeScene_);
    c.transform().setPosition(position);
    c.transform().setRotation(rotation);
    activateTree(c);
    return c;
}

GameObject* Engine::find(std::string_view nameOrPath) {
    auto slash = nameOrPath.find('/');
    GameObject* found = nullptr;
    if (slash != std::string_view::npos) {
        std::string_view rootName = nameOrPath.substr(0, slash), rest = nameOrPath.substr(slash + 1);
        forEachRoot([&](GameObject& r) {
            if (found || r.name() != rootName) return;
            GameObject* c = r.findChild(rest);
            if (c && c->activeInHierarchy()) found = c;
        });
        return found;
    }
    forEachRoot([&](GameObject& r) {
        if (found) return;
        r.visit(false, [&](const GameObject& o) {
            if (o.name() == nameOrPath) {
                found = const_cast<GameObject*>(&o);
                return false;
            }
            return true;
        });
    });
    return found;
}

// ---- destruction ---------------------------------------------------------------------------------

void Engine::destroy(GameObject& object, float delay) {
    if (!object.inWorld() || object.destroyRequested_) return;
    destroyQueue_.push_back({object.token_, &object, nullptr, double(delay), time_.frameCount_});
}

void Engine::destroy(Component& component, float delay) {
    if (!component.inWorld() || component.destroyRequested_) return;
    destroyQueue_.push_back({component.token_, nullptr, &component, double(delay), time_.frameCount_});
}

void Engine::tearDownComponent(Component& c) {
    stopRoutinesOf(c);
    disableComponent(c);
    if (c.created_ && !c.destroyRequested_) {
        c.destroyRequested_ = true;
        guarded(c, "destroy", [&] { HookCaller::destroy(c); });
    }
    c.destroyRequested_ = true;
    // The start queue is swept once per batch of destruction (sweepDeadStarts), not once per
    // component: tearing down a large, just-activated scene would otherwise cost the square of its size.
    if (c.startQueued_) deadStartsQueued_ = true;
}

void Engine::callDestroyHooks(GameObject& root) {
    root.visit(true, [&](const GameObject& co) {
        auto& o = const_cast<GameObject&>(co);
        o.destroyRequested_ = true;
        for (std::size_t i = 0; i < o.components_.size(); ++i) tearDownComponent(*o.components_[i]);
        o.activeInHierarchy_ = false;
        return true;
    });
}

void Engine::announceDestroyed(GameObject& root) {
    root.visit(true, [&](const GameObject& o) {
        for (std::size_t mi = 0; mi < modules_.size(); ++mi)
            modules_[mi].module->onObjectDestroyed(*this, const_cast<GameObject&>(o));
        return true;
    });
}

void Engine::sweepDeadStarts() {
    if (!deadStartsQueued_) return;
    deadStartsQueued_ = false;
    for (Component*& p : startQueue_)
        if (p && p->destroyRequested_) {
            p->startQueued_ = false;
            p = nullptr;
        }
}

void Engine::destroyBatch(const std::vector<PendingDestroy>& due) {
    // An object inside another tree of this batch goes with that tree, and a component on a
    // doomed object with its object, so each hook and module notice comes once.
    std::unordered_set<const GameObject*> dueObjects;
    for (auto& p : due)
        if (p.object && !p.token.expired()) dueObjects.insert(p.object);
    auto covered = [&](const GameObject& o, bool self) {
        if (self && dueObjects.count(&o)) return true;
        for (const GameObject* a = o.parentObject(); a; a = a->parentObject())
            if (dueObjects.count(a)) return true;
        return false;
    };
    // Hooks and module notices first, in request order; freeing comes after, in one pass per
    // owner list, so a scene of N roots is not N linear erases.
    std::vector<GameObject*> trees;
    std::vector<Component*> components;
    for (auto& p : due) {
        if (p.token.expired()) continue;
        if (p.object) {
            GameObject& object = *p.object;
            if (object.destroyRequested_ || covered(object, false)) continue;
            callDestroyHooks(object);
            announceDestroyed(object);
            trees.push_back(&object);
        } else {
            Component& c = *p.component;
            if (c.destroyRequested_ || covered(c.gameObject(), true)) continue;
            tearDownComponent(c);
            components.push_back(&c);
        }
    }
    sweepDeadStarts();
    for (Component* c : components) {
        auto& list = c->owner_->components_;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& u) { return u.get() == c; });
        if (it != list.end()) list.erase(it);
    }
    if (!trees.empty()) {
        std::unordered_set<const GameObject*> doomed(trees.begin(), trees.end());
        std::vector<std::vector<std::unique_ptr<GameObject>>*> lists;
        for (GameObject* t : trees) {
            std::vector<std::unique_ptr<GameObject>>* list = nullptr;
            if (Transform* parent = t->transform_.parent_)
                list = &parent->children_;
            else if (Scene* scene = findScene(t->scene_))
                list = &scene->roots;
            if (list && std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
        }
        std::vector<std::unique_ptr<GameObject>> freed;
        freed.reserve(trees.size());
        for (auto* list : lists) {
            for (auto& u : *list)
                if (doomed.count(u.get())) freed.push_back(std::move(u));
            std::erase_if(*list, [](const std::unique_ptr<GameObject>& u) { return !u; });
        }
        bury(freed);
    }
    hooksDirty_ = true;
}

void Engine::bury(std::vector<std::unique_ptr<GameObject>>& trees) {
    const std::size_t first = graveyard_.size();
    for (auto& t : trees) graveyard_.push_back(std::move(t));
    trees.clear();
    // One entry per object, each after its parent: freeing from the back frees children first,
    // as a tree's own destructor does. Handles read empty from now on, whenever the memory goes.
    for (std::size_t i = first; i < graveyard_.size(); ++i) {
        GameObject& o = *graveyard_[i];
        o.token_.reset();
        for (auto& c : o.components_) c->token_.reset();
        for (auto& child : o.transform_.children_) graveyard_.push_back(std::move(child));
        o.transform_.children_.clear();
    }
    if (freeBudget_ == 0) freeBuried(true);
}

void Engine::freeBuried(bool all) {
    std::size_t n = all || freeBudget_ == 0
                        ? graveyard_.size()
                        : std::min<std::size_t>(graveyard_.size(), std::size_t(freeBudget_));
    while (n-- > 0) graveyard_.pop_back();
}

void Engine::processDestroys(bool all) {
    if (destroyQueue_.empty() &&
        std::none_of(scenes_.begin(), scenes_.end(), [](auto& s) { return !s->info.loaded; }))
        return;
    const double dt = time_.deltaTime_;
    // Delays count the frames after the request: a request from a hook of this frame waits from the
    // next one, a request made between frames counts the frame that follows it (like a routine's wait).
    bool anyDue = all;
    for (auto& p : destroyQueue_) {
        if (p.requestedFrame < time_.frameCount_) p.remaining -= dt;
        anyDue = anyDue || p.remaining <= kWaitEpsilon || p.token.expired();
    }
    // Destroy hooks may ask for more destruction; what is due now is handled in this frame. A
    // destruction still waiting for its delay costs no allocation per frame.
    for (int pass = 0; anyDue && pass < 8 && !destroyQueue_.empty(); ++pass) {
        std::vector<PendingDestroy> due;
        std::vector<PendingDestroy> later;
        for (auto& p : destroyQueue_) {
            if (p.token.expired()) continue;
            if (all || p.remaining <= kWaitEpsilon)
                due.push_back(p);
            else
                later.push_back(p);
        }
        destroyQueue_ = std::move(later);
        if (due.empty()) break;
        destroyBatch(due);
    }
    // Unloaded scenes are forgotten once empty.
    std::erase_if(scenes_, [&](auto& s) {
        if (s->info.loaded || !s->roots.empty() || s->info.id == activeScene_) return false;
        std::erase(heldScenes_, s->info.id);
        return true;
    });
}

// ---- scenes --------------------------------------------------------------------------------------

SceneId Engine::createScene(std::string name) {
    auto s = std::make_unique<Scene>();
    s->info = {nextScene_++, std::move(name), true};
    SceneId id = s->info.id;
    scenes_.push_back(std::move(s));
    if (activeScene_ < 0) activeScene_ = id;
    return id;
}

void Engine::setActiveScene(SceneId id) {
    Scene* s = findScene(id);
    if (!s || !s->info.loaded) {
        Log::error("cannot make scene " + std::to_string(id) + " active: it is not loaded");
        return;
    }
    activeScene_ = id;
}

const SceneInfo* Engine::sceneInfo(SceneId id) const {
    Scene* s = findScene(id);
    return s ? &s->info : nullptr;
}

SceneId Engine::sceneByName(std::string_view name) const {
    for (auto& s : scenes_)
        if (s->info.loaded && s->info.name == name) return s->info.id;
    return -1;
}

std::vector<SceneId> Engine::scenes() const {
    std::vector<SceneId> out;
    for (auto& s : scenes_)
        if (s->info.loaded) out.push_back(s->info.id);
    return out;
}

std::vector<GameObject*> Engine::roots(SceneId id) const {
    std::vector<GameObject*> out;
    if (Scene* s = findScene(id))
        for (auto& r : s->roots) out.push_back(r.get());
    return out;
}

void Engine::unloadScene(SceneId id) {
    Scene* s = findScene(id);
    if (!s || !s->info.loaded) return;
    s->info.loaded = false;  // a held scene stays held until its objects are gone
    for (auto& r : s->roots) destroy(*r);
    for (std::size_t mi = 0; mi < modules_.size(); ++mi) modules_[mi].module->onSceneUnloading(*this, id);
    if (activeScene_ == id) {
        activeScene_ = -1;
        for (auto& o : scenes_)
            if (o->info.loaded) {
                activeScene_ = o->info.id;
                break;
            }
    }
}

// ---- routines ------------------------------------------------------------------------------------

RoutineId Engine::startRoutine(Component& owner, Routine routine) {
    if (!routine.valid()) return {};
    if (!owner.gameObject().activeInHierarchy() || owner.destroyRequested_) {
        Log::error("cannot start a routine on " + owner.gameObject().path() + ": the object is inactive");
        return {};
    }
    RoutineSlot slot;
    slot.id = ++nextRoutineId_;
    if (slot.id == 0) slot.id = ++nextRoutineId_;
    slot.handle = routine.release();
    slot.owner = &owner;
    slot.ownerToken = owner.lifeToken();
    owner.routinesStarted_ = true;
    std::uint32_t id = slot.id;
    routines_.push_back(std::move(slot));
    // Run at once up to the first wait.
    auto h = routines_.back().handle;
    routines_.back().running = true;
    h.resume();
    for (auto& s : routines_) {
        if (s.id != id) continue;
        s.running = false;
        if (h.promise().error) {
            try {
                std::rethrow_exception(h.promise().error);
            } catch (const std::exception& e) {
                Log::error("routine on " + owner.gameObject().path() + " failed: " + e.what());
            }
        }
        if (s.stop || h.done()) {
            destroyRoutineFrame(s);
            return {id};
        }
        break;
    }
    return {id};
}

void Engine::destroyRoutineFrame(RoutineSlot& slot) {
    slot.stop = true;
    if (slot.handle && !slot.running) {
        slot.handle.destroy();
        slot.handle = {};
    }
}

void Engine::stopRoutine(RoutineId id) {
    for (auto& s : routines_)
        if (s.id == id.value) destroyRoutineFrame(s);
}

void Engine::stopRoutinesOf(const Component& owner) {
    // Most components never start one: they cost nothing here, however many routines run.
    if (!owner.routinesStarted_) return;
    for (auto& s : routines_)
        if (s.owner == &owner && !s.stop) destroyRoutineFrame(s);
}

bool Engine::routineRunning(RoutineId id) const {
    for (auto& s : routines_)
        if (s.id == id.value) return !s.stop && s.handle && !s.handle.done();
    return false;
}

std::size_t Engine::routineCount() const {
    std::size_t n = 0;
    for (auto& s : routines_) n += (!s.stop && s.handle) ? 1 : 0;
    return n;
}

void Engine::runRoutines() {
    const std::size_t n = routines_.size();
    const std::uint64_t frame = time_.frameCount_;
    bool anyStopped = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (routines_[i].stop || !routines_[i].handle) {
            anyStopped = true;
            continue;
        }
        if (routines_[i].ownerToken.expired() || !routines_[i].owner->gameObject().activeInHierarchy()) {
            destroyRoutineFrame(routines_[i]);
            anyStopped = true;
            continue;
        }
        if (held(routines_[i].owner->gameObject())) continue;
        auto h = routines_[i].handle;
        WaitState& w = h.promise().wait;
        if (w.frameStamp >= frame) continue;
        bool ready = false;
        switch (w.kind) {
            case WaitKind::None:
            case WaitKind::NextFrame:
                ready = true;
                break;
            case WaitKind::Seconds:
                w.remaining -= time_.deltaTime_;
                ready = w.remaining <= kWaitEpsilon;
                break;
            case WaitKind::RealSeconds:
                w.remaining -= time_.unscaledDeltaTime_;
                ready = w.remaining <= kWaitEpsilon;
                break;
            case WaitKind::Until:
                guarded(*routines_[i].owner, "routine condition",
                        [&] { ready = !w.condition || w.condition(); });
                break;
        }
        if (!ready) continue;
        w.kind = WaitKind::None;
        w.condition = nullptr;
        routines_[i].running = true;
        h.resume();
        // The vector may have grown while the routine ran.
        RoutineSlot& s = routines_[i];
        s.running = false;
        if (h.promise().error) {
            try {
                std::rethrow_exception(h.promise().error);
            } catch (const std::exception& e) {
                // The owner is alive: it was checked before the resume and destruction waits for the frame's
                // end.
                Log::error("routine of " + std::string(s.owner->typeName()) + " on " +
                           s.owner->gameObject().path() + " failed: " + e.what());
            }
        }
        if (s.stop || h.done()) {
            destroyRoutineFrame(s);
            anyStopped = true;
        }
    }
    if (anyStopped) std::erase_if(routines_, [](const RoutineSlot& s) { return s.stop && !s.handle; });
}

}  // namespace anvil
