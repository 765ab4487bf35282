// GameplayPool: free copies live under an inactive holder; taking one reparents it into play.
#include "gameplay/weapons/object_pool.h"

#include "engine/anim/particle_system.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"

namespace Core {

GameplayPool& GameplayPool::of(anvil::Engine& aEngine) {
    GameplayPool& pool = aEngine.getOrAddModule<GameplayPool>();
    pool._engine = &aEngine;
    return pool;
}

anvil::Transform& GameplayPool::holder() {
    if (!_holder.get()) {
        anvil::GameObject& h = _engine->createObject("Gameplay Pool");
        h.setActive(false);
        _holder = anvil::Ref(&h);
        // Copies of a previous holder went with it (the level unloaded).
        std::erase_if(_entries, [](const Entry& e) { return !e.object.get(); });
        _entries.reserve(64);
    }
    return _holder.get()->transform();
}

GameplayPool::Entry* GameplayPool::find(const anvil::GameObject& aObject) {
    for (auto& e : _entries)
        if (e.object.get() == &aObject) return &e;
    return nullptr;
}
const GameplayPool::Entry* GameplayPool::find(const anvil::GameObject& aObject) const {
    for (auto& e : _entries)
        if (e.object.get() == &aObject) return &e;
    return nullptr;
}

bool GameplayPool::Owns(const anvil::GameObject& aObject) const {
    return find(aObject) != nullptr;
}
bool GameplayPool::IsFree(const anvil::GameObject& aObject) const {
    const Entry* e = find(aObject);
    return e && e->free;
}

std::size_t GameplayPool::FreeCount() const {
    std::size_t n = 0;
    for (auto& e : _entries) n += (e.free && e.object.get()) ? 1 : 0;
    return n;
}

anvil::GameObject& GameplayPool::Take(const anvil::GameObject& aPrefab, anvil::Vec3 aPosition,
                                      anvil::Quat aRotation) {
    anvil::Transform& h = holder();
    anvil::GameObject* object = nullptr;
    for (auto& e : _entries) {
        if (!e.free || e.prefab != &aPrefab) continue;
        anvil::GameObject* o = e.object.get();
        if (!o) continue;
        e.free = false;
        if (e.returnAt >= 0) --_pendingReturns;
        e.returnAt = -1;
        object = o;
        break;
    }
    if (!object) {
        object = &_engine->instantiate(aPrefab, &h);
        // Reuse an empty slot before growing the list.
        Entry* slot = nullptr;
        for (auto& e : _entries)
            if (!e.object.get()) slot = &e;
        if (!slot) slot = &_entries.emplace_back();
        *slot = Entry{anvil::Ref(object), &aPrefab, false, -1};
        ++_made;
    }
    anvil::Transform& t = object->transform();
    if (t.parent() != &h) t.setParent(&h, false);
    t.setLocalPosition(aPosition);  // the holder sits at the origin: local is world
    t.setLocalRotation(aRotation);
    t.setLocalScale(aPrefab.transform().localScale());
    if (!object->activeSelf()) object->setActive(true);
    return *object;
}

void GameplayPool::Activate(anvil::GameObject& aObject, anvil::Transform* aParent) {
    aObject.transform().setParent(aParent, true);
}

anvil::GameObject& GameplayPool::Spawn(const anvil::GameObject& aPrefab, anvil::Vec3 aPosition,
                                       anvil::Quat aRotation, anvil::Transform* aParent) {
    anvil::GameObject& o = Take(aPrefab, aPosition, aRotation);
    Activate(o, aParent);
    return o;
}

void GameplayPool::Return(anvil::GameObject& aObject) {
    Entry* e = find(aObject);
    if (!e) {
        if (!aObject.destroyRequested()) _engine->destroy(aObject);
        return;
    }
    if (e->returnAt >= 0) --_pendingReturns;
    e->returnAt = -1;
    if (e->free) return;
    e->free = true;
    // Effects start clean when they are taken again.
    for (anvil::ParticleSystem* ps : aObject.getComponentsInChildren<anvil::ParticleSystem>(true))
        ps->clear();
    aObject.transform().setParent(&holder(), false);
}

void GameplayPool::ReturnAfter(anvil::GameObject& aObject, float aSeconds) {
    Entry* e = find(aObject);
    if (!e) {
        _engine->destroy(aObject, aSeconds);
        return;
    }
    if (e->free) return;
    if (e->returnAt < 0) ++_pendingReturns;
    e->returnAt = _engine->time().time() + double(aSeconds);
}

void GameplayPool::onTweens(anvil::Engine& aEngine) {
    if (_pendingReturns == 0) return;
    const double now = aEngine.time().time();
    for (auto& e : _entries) {
        if (e.returnAt < 0 || e.returnAt > now) continue;
        anvil::GameObject* o = e.object.get();
        if (!o) {
            e.returnAt = -1;
            --_pendingReturns;
            continue;
        }
        Return(*o);
    }
}

}  // namespace Core
