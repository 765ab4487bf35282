// GameplayPool: keeps the objects that a level makes often (shots, hit and destroy effects) for
// reuse, so firing for minutes neither allocates per shot once warmed up nor grows memory. Free
// copies wait under an inactive holder object in the level's scene and go with it when the level
// unloads. An engine module: it also returns objects after a delay (in the tween slot).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/core/module.h"
#include "engine/core/ref.h"

namespace anvil {
class Engine;
class Transform;
}  // namespace anvil

namespace Core {

class GameplayPool : public anvil::Module {
public:
    static GameplayPool& of(anvil::Engine& aEngine);

    // A copy of `aPrefab` placed at the world pose, with the prefab's root scale, still inactive
    // (under the holder); Activate() puts it into play. Reuses a free copy when there is one.
    anvil::GameObject& Take(const anvil::GameObject& aPrefab, anvil::Vec3 aPosition, anvil::Quat aRotation);
    // Into play under `aParent` (null: the scene's roots), keeping its world pose: hooks run now.
    void Activate(anvil::GameObject& aObject, anvil::Transform* aParent = nullptr);
    // Take and Activate together.
    anvil::GameObject& Spawn(const anvil::GameObject& aPrefab, anvil::Vec3 aPosition, anvil::Quat aRotation,
                             anvil::Transform* aParent = nullptr);
    // Back to the pool (a copy the pool did not make is destroyed instead). Idempotent.
    void Return(anvil::GameObject& aObject);
    // Returns it after `aSeconds` of scaled time; a later Return or Take of the same copy cancels it.
    void ReturnAfter(anvil::GameObject& aObject, float aSeconds);
    bool Owns(const anvil::GameObject& aObject) const;
    bool IsFree(const anvil::GameObject& aObject) const;

    std::size_t CopiesMade() const { return _made; }
    std::size_t FreeCount() const;

    void onTweens(anvil::Engine& aEngine) override;

private:
    struct Entry {
        anvil::Ref<anvil::GameObject> object;
        const anvil::GameObject* prefab = nullptr;
        bool free = false;
        double returnAt = -1;  // scaled time of a pending ReturnAfter, or -1
    };
    Entry* find(const anvil::GameObject& aObject);
    const Entry* find(const anvil::GameObject& aObject) const;
    anvil::Transform& holder();

    anvil::Engine* _engine = nullptr;
    std::vector<Entry> _entries;
    anvil::Ref<anvil::GameObject> _holder;
    std::size_t _made = 0;
    std::size_t _pendingReturns = 0;
};

}  // namespace Core
