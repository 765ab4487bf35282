// Engine modules: subsystems (physics, tweens, scene loading, drawing) that fill a slot of the
// frame. The engine calls each slot of every module in the order the modules were added.
#pragma once

namespace anvil {

class Engine;
class GameObject;

class Module {
public:
    virtual ~Module() = default;
    virtual void onInput(Engine&) {}
    // After the components' physics-step hooks of one fixed step.
    virtual void onPhysicsStep(Engine&, float /*fixedDeltaTime*/) {}
    virtual void onTaps(Engine&) {}
    virtual void onTweens(Engine&) {}
    virtual void onSceneLoading(Engine&) {}
    virtual void onDraw(Engine&) {}
    // When a scene starts to unload, before any of its objects' hooks run (they run in the
    // destruction slot): a module may let go of the whole scene at once.
    virtual void onSceneUnloading(Engine&, int /*scene*/) {}
    // Before an object in the world is freed (its components' destroy hooks have run).
    virtual void onObjectDestroyed(Engine&, GameObject&) {}
    // When the engine shuts down, before any object is freed.
    virtual void onShutdown(Engine&) {}
};

}  // namespace anvil
