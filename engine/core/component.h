// Component: behaviour attached to a scene object, called by the engine through its hooks.
//
// Lifecycle (see docs/ARCHITECTURE.md): onCreate when the object is first active in the world,
// onEnable / onDisable each time the component becomes active-and-enabled or stops being so,
// onStart once before its first frame, then per-frame, after-frame and physics-step hooks, and
// onDestroy at the end of the frame in which it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"

namespace anvil {

class Engine;
class GameObject;
class Transform;
class Collider;    // engine/physics
struct Collision;  // engine/physics

enum HookBits : std::uint32_t {
    kHookUpdate = 1u << 0,
    kHookLateUpdate = 1u << 1,
    kHookFixedUpdate = 1u << 2,
    kHookAll = kHookUpdate | kHookLateUpdate | kHookFixedUpdate,
};

class Component {
public:
    Component();
    // Copies configuration only: the copy belongs to no object and has run no hook.
    Component(const Component& other);
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    bool attached() const { return owner_ != nullptr; }
    bool inWorld() const;
    Engine& engine() const;  // only for components in the world

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool destroyRequested() const { return destroyRequested_; }

    template <class T>
    T* getComponent() const;

    const LifeToken& lifeToken() const { return token_; }

    virtual std::string_view typeName() const { return "Component"; }
    // A configured copy for instantiation; components that cannot be copied return null.
    virtual std::unique_ptr<Component> clone() const { return nullptr; }
    // Points references into the copied tree at the copies (called on the copy).
    virtual void remapReferences(const RefRemap&) {}
    // Live content reload wrote new configured values into this live component (its run-time
    // state was left alone): derived state that should follow them catches up here.
    virtual void onReloaded() {}
    // Which frame-loop hooks this type overrides, so the engine calls only those.
    virtual std::uint32_t hookMask() const { return kHookAll; }

    RoutineId startRoutine(Routine routine);
    void stopRoutine(RoutineId id);
    void stopAllRoutines();
    bool routineRunning(RoutineId id) const;

protected:
    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onStart() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onFixedUpdate() {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onCollisionEnter(const Collision&) {}
    virtual void onTapped() {}
    virtual void onApplicationPause(bool) {}
    virtual void onDestroy() {}

private:
    friend class Engine;
    friend class GameObject;
    friend struct HookCaller;
    GameObject* owner_ = nullptr;
    LifeToken token_;
    bool enabled_ = true;
    bool created_ = false;      // onCreate ran
    bool enableFired_ = false;  // onEnable ran without a matching onDisable
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyRequested_ = false;
    bool routinesStarted_ = false;  // a routine was ever started on it (stopping others is free)
};

// Engine and subsystems call hooks through this (hooks stay protected for game code).
struct HookCaller {
    static void create(Component& c) { c.onCreate(); }
    static void enable(Component& c) { c.onEnable(); }
    static void disable(Component& c) { c.onDisable(); }
    static void start(Component& c) { c.onStart(); }
    static void update(Component& c) { c.onUpdate(); }
    static void lateUpdate(Component& c) { c.onLateUpdate(); }
    static void fixedUpdate(Component& c) { c.onFixedUpdate(); }
    static void triggerEnter(Component& c, Collider& other) { c.onTriggerEnter(other); }
    static void collisionEnter(Component& c, const Collision& collision) { c.onCollisionEnter(collision); }
    static void tapped(Component& c) { c.onTapped(); }
    static void applicationPause(Component& c, bool paused) { c.onApplicationPause(paused); }
    static void destroy(Component& c) { c.onDestroy(); }
};

}  // namespace anvil

// Declares a component type: its name, its copy for instantiation and the hooks it overrides.
// Place it first in the class body: ANVIL_COMPONENT(Spinner)
#define ANVIL_COMPONENT(Type)                                                                  \
public:                                                                                        \
    static constexpr std::string_view staticTypeName() {                                       \
        return #Type;                                                                          \
    }                                                                                          \
    std::string_view typeName() const override {                                               \
        return #Type;                                                                          \
    }                                                                                          \
    std::unique_ptr<::anvil::Component> clone() const override {                               \
        return std::make_unique<Type>(*this);                                                  \
    }                                                                                          \
    std::uint32_t hookMask() const override {                                                  \
        return (std::is_same_v<decltype(&Type::onUpdate), void (::anvil::Component::*)()>      \
                    ? 0u                                                                       \
                    : ::anvil::kHookUpdate) |                                                  \
               (std::is_same_v<decltype(&Type::onLateUpdate), void (::anvil::Component::*)()>  \
                    ? 0u                                                                       \
                    : ::anvil::kHookLateUpdate) |                                              \
               (std::is_same_v<decltype(&Type::onFixedUpdate), void (::anvil::Component::*)()> \
                    ? 0u                                                                       \
                    : ::anvil::kHookFixedUpdate);                                              \
    }                                                                                          \
                                                                                               \
private:

// For abstract bases or types that must not be copied.
#define ANVIL_COMPONENT_NOCOPY(Type)                     \
public:                                                  \
    static constexpr std::string_view staticTypeName() { \
        return #Type;                                    \
    }                                                    \
    std::string_view typeName() const override {         \
        return #Type;                                    \
    }                                                    \
                                                         \
private:
