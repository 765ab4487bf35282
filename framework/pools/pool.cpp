// Object pools: filling, taking and putting back pooled objects.
#include "framework/pools/pool.h"

#include "engine/core/engine.h"
#include "framework/log/a.h"

namespace Hivekit::Pools {

namespace {
// Holds the transform under which HivePool::Add creates the holder objects. It is a handle rather
// than a raw pointer, and is created on first use.
anvil::Ref<anvil::Transform>& ParentRef() {
    static anvil::Ref<anvil::Transform> parent;
    return parent;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// HivePoolable

HivePoolable& HivePoolable::ReturnToPool() {
    // The pool pointer is null for an object that no container made, or whose container has since
    // been destroyed.
    if (!_pool) {
        A::Editor::Warning("Object `" + gameObject().name() +
                           "` is not polled and trying to returning to the pool.");
        return *this;
    }
    _pool->Add(this);
    return *this;
}

// Registers a callback for the next extraction only: Get clears it before running it. A second
// registration before then replaces the first.
HivePoolable& HivePoolable::OnExtracted(std::function<void()> aCallback) {
    _extractedCallback = std::move(aCallback);
    return *this;
}

// Works like OnExtracted, but for the next return: HivePoolContainer::Add consumes the callback.
HivePoolable& HivePoolable::OnReturned(std::function<void()> aCallback) {
    _returnedCallback = std::move(aCallback);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// HivePoolContainer

HivePoolContainer::HivePoolContainer(std::string aName,
                                     std::shared_ptr<const anvil::GameObject> aSamplePrefab,
                                     anvil::Transform& aParent, bool aIsGrow, bool aIsLimitCapacity,
                                     int aMaxCapacity)
    : name(std::move(aName)),
      _samplePrefab(std::move(aSamplePrefab)),
      _parent(aParent),
      _isGrow(aIsGrow),
      _isLimitCapactiy(aIsLimitCapacity),
      _maxCapacity(aMaxCapacity) {}

// _created also covers objects currently handed out, which _objects no longer holds. The objects
// themselves are not destroyed here.
HivePoolContainer::~HivePoolContainer() {
    // Objects outlive a forgotten pool: they must not point at it any more.
    for (auto& o : _created)
        if (o && o->Pool() == this) o->SetPool(nullptr);
}

// Makes one instance under the holder and ties it to this container, but does not put it in the
// pool: the caller either passes it to Add or hands it out directly. Returns null when the
// template has no HivePoolable.
HivePoolable* HivePoolContainer::Populate() {
    ++_growCount;
    anvil::Engine& engine = anvil::Engine::current();
    anvil::GameObject& instance = engine.instantiate(*_samplePrefab, _parent.get());
    instance.setName(_samplePrefab->name());
    auto* poolable = instance.getComponent<HivePoolable>();
    if (!poolable) {
        A::Editor::Warning("Missing `HivePoolable` component on the `" + instance.name() + "` object.");
        engine.destroy(instance);  // not poolable: it would otherwise stay active under the holder for good
        return nullptr;
    }
    poolable->SetPool(this);
    // Dead handles are dropped only when the list would grow, so filling a pool stays linear.
    if (_created.size() == _created.capacity()) std::erase_if(_created, [](auto& r) { return !r; });
    _created.emplace_back(poolable);
    return poolable;
}

// _objects works as a stack whose top is _currentIndex, negative when the pool is empty. Slots
// above the top are spare: with three objects in, the top is 2; Get empties slot 2 and lowers the
// top to 1, and the next Add fills slot 2 again instead of growing the vector.
void HivePoolContainer::Add(HivePoolable* aPoolable) {
    if (!aPoolable) {
        A::Editor::Warning("Can't add object into pool because it is null!");
        return;
    }
    if (aPoolable->_inPool) return;  // already in: a second entry would hand it out twice
    if (auto done = std::move(aPoolable->_returnedCallback)) {
        // Cleared before the call, because a moved-from std::function has no guaranteed state and
        // because the callback may register a new one, which a later reset would erase.
        aPoolable->_returnedCallback = nullptr;
        done();
    }
    // Listeners run while the object has not yet been deactivated or marked as pooled.
    aPoolable->EventPlacedToPool.invoke();
    aPoolable->gameObject().setActive(false);
    aPoolable->_inPool = true;
    ++_currentIndex;
    if (std::size_t(_currentIndex) < _objects.size())
        _objects[std::size_t(_currentIndex)] = anvil::Ref<HivePoolable>(aPoolable);
    else
        _objects.emplace_back(aPoolable);
}

// Looks only at the top of the stack. A dead handle further down stays until the entries above it
// are taken, so Peek and Get both call this first.
void HivePoolContainer::DropDeadTop() {
    // Objects destroyed while in the pool leave an empty handle: skip them.
    while (_currentIndex >= 0 && !_objects[std::size_t(_currentIndex)]) {
        _objects[std::size_t(_currentIndex)].reset();
        --_currentIndex;
    }
}

// Shows the object the next Get would hand out, without removing it or running any callback. Null
// means the pool is empty, even if Get could still grow it.
HivePoolable* HivePoolContainer::Peek() {
    DropDeadTop();
    return _currentIndex >= 0 ? _objects[std::size_t(_currentIndex)].get() : nullptr;
}

// Takes the most recently returned live object, or makes a new one when the pool is empty and may
// grow. Returns null when neither is possible.
HivePoolable* HivePoolContainer::Get() {
    DropDeadTop();
    HivePoolable* poolable = nullptr;
    if (_currentIndex < 0) {
        // _growCount rises with each Populate call, including those of the initial fill. With a
        // limit of 10 and 4 objects made up front, 6 more can be made here.
        if (!_isGrow || (_isLimitCapactiy && _growCount >= _maxCapacity)) return nullptr;
        poolable = Populate();
        if (!poolable) return nullptr;
    } else {
        poolable = _objects[std::size_t(_currentIndex)].get();
        _objects[std::size_t(_currentIndex)].reset();
        --_currentIndex;
    }
    // Must be cleared on the way out, or Add would take the object for one already pooled and
    // ignore its return.
    poolable->_inPool = false;
    if (auto done = std::move(poolable->_extractedCallback)) {
        poolable->_extractedCallback = nullptr;
        done();
    }
    // The callback and the event come before activation, so listeners can prepare the object
    // before it is switched on.
    poolable->EventExtractedFromPool.invoke();
    poolable->gameObject().setActive(true);
    return poolable;
}

// ---------------------------------------------------------------------------------------------
// HivePool

std::vector<std::unique_ptr<HivePoolContainer>>& HivePool::Pools() {
    // Containers are held by unique_ptr so that their addresses survive growth of the vector: the
    // poolables and the callers of Add keep raw pointers to them.
    static std::vector<std::unique_ptr<HivePoolContainer>> pools;
    return pools;
}

void HivePool::SetParent(anvil::Transform* aParent) {
    ParentRef().reset(aParent);
}

// Creates a holder object named after the template, fills the container under it and registers it.
// Names are not checked for duplicates; GetContainer finds the first one added. The returned
// pointer is valid until Clear.
HivePoolContainer* HivePool::Add(const HivePoolPreset::Item& aSource) {
    std::shared_ptr<const anvil::GameObject> prefab = aSource.prefab.shared();
    if (!prefab) {
        A::Error("Can't create a pool: the description " +
                     (aSource.prefab.path().empty()
                          ? std::string("has no template")
                          : "names the missing template `" + aSource.prefab.path() + "`") +
                     ".",
                 "HivePool");
        return nullptr;
    }
    anvil::Engine& engine = anvil::Engine::current();
    anvil::GameObject& holder = engine.createObject(prefab->name(), ParentRef().get());
    auto container =
        std::make_unique<HivePoolContainer>(prefab->name(), prefab, holder.transform(), aSource.isGrow,
                                            aSource.isLimitCapacity, aSource.maxCapacity);
    // An initial size of zero or less creates nothing up front. Each new object goes through the
    // normal Add, so it is deactivated and its placed event fires.
    for (int i = 0; i < aSource.initialSize; ++i) container->Add(container->Populate());
    Pools().push_back(std::move(container));
    return Pools().back().get();
}

HivePoolContainer* HivePool::GetContainer(std::string_view aName) {
    for (auto& p : Pools())
        if (p->name == aName) return p.get();
    return nullptr;
}

// Null has two meanings: an unknown name, which is also logged, or a pool that could not supply an
// object.
anvil::GameObject* HivePool::Get(std::string_view aName) {
    HivePoolContainer* pool = GetContainer(aName);
    if (!pool) {
        A::Editor::Warning("Can't find the `" + std::string(aName) + "` in the pool!", "HivePool");
        return nullptr;
    }
    HivePoolable* poolable = pool->Get();
    return poolable ? &poolable->gameObject() : nullptr;
}

anvil::GameObject* HivePool::Get(std::string_view aName, anvil::Vec3 aPosition) {
    anvil::GameObject* o = Get(aName);
    // The position is set after the object has been activated, so extraction callbacks and
    // listeners still see the old one.
    if (o) o->transform().setPosition(aPosition);
    return o;
}

anvil::GameObject* HivePool::Get(std::string_view aName, anvil::Vec3 aPosition, anvil::Quat aRotation) {
    anvil::GameObject* o = Get(aName);
    if (o) o->transform().setPositionAndRotation(aPosition, aRotation);
    return o;
}

std::vector<std::string> HivePool::GetPoolNames() {
    std::vector<std::string> names;
    for (auto& p : Pools()) names.push_back(p->name);
    return names;
}

void HivePool::DebugInfo() {
    for (auto& p : Pools())
        if (p->GrowCount() > 0)
            A::LogForce("Pool `" + p->name + "` grew by " + std::to_string(p->GrowCount()), "HivePool");
}

// Destroying the containers detaches their living objects, whose ReturnToPool then only warns.
// Container pointers obtained earlier become invalid, and SetParent must be called again if new
// pools need a parent.
void HivePool::Clear() {
    Pools().clear();
    ParentRef().reset();
}

}  // namespace Hivekit::Pools
