// Object pools: named pools of pre-instantiated scene objects made from templates, taken and
// given back instead of created and destroyed. Each pool (HivePoolContainer) has a holder object
// its objects live under; each pooled object carries a HivePoolable that knows its pool.
//
//   HivePool::Add(item);                                  // a pool named after item.prefab
//   GameObject* coin = HivePool::Get("Coin", position);   // active, out of the pool
//   coin->getComponent<HivePoolable>()->ReturnToPool();   // inactive, back in
//
// A pool is a stack: the object returned last is handed out first. Objects come back inactive
// and go out active. A pool that may not grow (or has reached its limit) hands out none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "framework/pools/pool_preset.h"

namespace Hivekit::Pools {

class HivePoolContainer;

class HivePoolable : public anvil::Component {
    ANVIL_COMPONENT(HivePoolable)
public:
    HivePoolable() = default;
    // A copy belongs to no pool yet and has no subscribers.
    HivePoolable(const HivePoolable& aOther) : anvil::Component(aOther) {}

    anvil::Event<> EventExtractedFromPool;
    anvil::Event<> EventPlacedToPool;

    HivePoolable& ReturnToPool();
    // One-shot callbacks, run (and cleared) the next time the object leaves or enters its pool.
    HivePoolable& OnExtracted(std::function<void()> aCallback);
    HivePoolable& OnReturned(std::function<void()> aCallback);

    HivePoolContainer* Pool() const { return _pool; }
    void SetPool(HivePoolContainer* aPool) { _pool = aPool; }
    bool InPool() const { return _inPool; }

protected:
    void onDestroy() override { _pool = nullptr; }

private:
    friend class HivePoolContainer;
    std::function<void()> _extractedCallback;
    std::function<void()> _returnedCallback;
    HivePoolContainer* _pool = nullptr;
    bool _inPool = false;
};

class HivePoolContainer {
public:
    HivePoolContainer(std::string aName, std::shared_ptr<const anvil::GameObject> aSamplePrefab,
                      anvil::Transform& aParent, bool aIsGrow, bool aIsLimitCapacity, int aMaxCapacity);
    ~HivePoolContainer();
    HivePoolContainer(const HivePoolContainer&) = delete;
    HivePoolContainer& operator=(const HivePoolContainer&) = delete;

    const std::string name;

    // Takes an object out (growing when allowed); null when none can be had.
    HivePoolable* Get();
    // Puts an object in: its returned callback runs, it is deactivated and becomes the next one out.
    void Add(HivePoolable* aPoolable);
    // Creates one more object from the template (counted in GrowCount); null when it has no
    // HivePoolable (a warning names it, and the unusable copy is destroyed).
    HivePoolable* Populate();
    // The object Get would hand out next, without taking it (null when the pool is empty).
    HivePoolable* Peek();

    int GrowCount() const { return _growCount; }
    int AvailableCount() const { return _currentIndex + 1; }
    anvil::Transform* Holder() const { return _parent.get(); }

private:
    void DropDeadTop();

    std::vector<anvil::Ref<HivePoolable>> _objects;  // entries above _currentIndex are free slots
    std::vector<anvil::Ref<HivePoolable>> _created;  // every object made, in the pool or out
    std::shared_ptr<const anvil::GameObject> _samplePrefab;
    anvil::Ref<anvil::Transform> _parent;
    int _currentIndex = -1;
    bool _isGrow;
    bool _isLimitCapactiy;
    int _maxCapacity;
    int _growCount = 0;
};

class HivePool {
public:
    // The holder under which new pool holders are placed (null: scene roots).
    static void SetParent(anvil::Transform* aParent);
    // Creates a pool for the description and fills it with its initial objects. Null (and an
    // error) when the description has no template.
    static HivePoolContainer* Add(const HivePoolPreset::Item& aSource);

    static anvil::GameObject* Get(std::string_view aName);
    static anvil::GameObject* Get(std::string_view aName, anvil::Vec3 aPosition);
    static anvil::GameObject* Get(std::string_view aName, anvil::Vec3 aPosition, anvil::Quat aRotation);
    template <class T>
    static T* Get(std::string_view aName) {
        anvil::GameObject* o = Get(aName);
        return o ? o->getComponent<T>() : nullptr;
    }
    template <class T>
    static T* Get(std::string_view aName, anvil::Vec3 aPosition) {
        anvil::GameObject* o = Get(aName, aPosition);
        return o ? o->getComponent<T>() : nullptr;
    }
    template <class T>
    static T* Get(std::string_view aName, anvil::Vec3 aPosition, anvil::Quat aRotation) {
        anvil::GameObject* o = Get(aName, aPosition, aRotation);
        return o ? o->getComponent<T>() : nullptr;
    }

    // The same with an enumeration value naming the pool (its names declared through reflectEnum).
    template <class E, class... Rest>
    requires std::is_enum_v<E>
    static anvil::GameObject* Get(E aName, Rest... aRest) {
        return Get(std::string_view(EnumName(aName)), aRest...);
    }
    template <class T, class E, class... Rest>
    requires std::is_enum_v<E>
    static T* Get(E aName, Rest... aRest) { return Get<T>(std::string_view(EnumName(aName)), aRest...); }

    // Every pool name, in creation order.
    static std::vector<std::string> GetPoolNames();
    // Pools whose next object has a T component (an empty pool first gets one object).
    template <class T>
    static std::vector<std::string> GetPoolNames() {
        std::vector<std::string> names;
        for (auto& pool : Pools()) {
            if (!pool->Peek()) pool->Add(pool->Populate());
            HivePoolable* next = pool->Peek();
            if (next && next->gameObject().getComponent<T>()) names.push_back(pool->name);
        }
        return names;
    }
    static HivePoolContainer* GetContainer(std::string_view aName);
    // Logs how far every pool grew.
    static void DebugInfo();
    // Forgets every pool (their objects stay where they are).
    static void Clear();

private:
    static std::vector<std::unique_ptr<HivePoolContainer>>& Pools();
    template <class E>
    static std::string EnumName(E aValue) {
        const std::string* name = reflectEnum(E{}).nameOf(static_cast<std::int64_t>(aValue));
        return name ? *name : std::string();
    }
};

}  // namespace Hivekit::Pools
