// Nodes, node lists and families of the entity layer.
//
// A node type names the components an entity must carry: HiveNode<Label, Mover> (or a struct
// derived from it). HiveEngine::GetNodes<Node>() returns the family's node list, which stays live:
// matching entities are appended as they are registered or gain components, and removed when
// they are unregistered or lose one. Nodes hold weak references, so a node never dangles.
// Walkers that may change the list (directly or through callbacks) Lock() it and Unlock() after.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <tuple>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "framework/core/entity.h"

namespace Hivekit::Core {

// Turns a set of component types into a live list of matching entities. HiveFamily hears of
// entities and components coming and going, tests the entity with the node type's Matches, fills a
// HiveNode from HiveNodePool and passes it to HiveNodeList, which tells its subscribers. The map
// from entity to node stops an entity from being listed twice and finds its node again on removal.
// While the list is locked, changes wait in a queue until the outermost Unlock.
template <class... Ts>
class HiveNode {
public:
    using ComponentTypes = std::tuple<Ts...>;
    static constexpr std::size_t kComponentCount = sizeof...(Ts);

    HiveEntity* Entity() const { return _entity.get(); }

    template <std::size_t I>
    auto* Component() const {
        return std::get<I>(_components).get();
    }
    // These count from one, Component<I> from zero: for HiveNode<Label, Mover>, Component2() is
    // Component<1>(), the Mover, and Component3() cannot be called.
    auto* Component1() const requires(sizeof...(Ts) >= 1) { return Component<0>(); }
    auto* Component2() const requires(sizeof...(Ts) >= 2) { return Component<1>(); }
    auto* Component3() const requires(sizeof...(Ts) >= 3) { return Component<2>(); }
    auto* Component4() const requires(sizeof...(Ts) >= 4) { return Component<3>(); }
    auto* Component5() const requires(sizeof...(Ts) >= 5) { return Component<4>(); }
    auto* Component6() const requires(sizeof...(Ts) >= 6) { return Component<5>(); }

    // Family use.
    static bool Matches(const HiveEntity& aEntity) { return (aEntity.Has<Ts>() && ...); }
    static bool UsesType(std::type_index aType) { return ((aType == std::type_index(typeid(Ts))) || ...); }
    // Compares the run-time type of each component held, where UsesType compares the types named
    // in the node. They differ when a node names a base class: a removal reports the derived type,
    // which Holds recognises and UsesType does not. Empty references are skipped.
    bool Holds(std::type_index aType) const {
        bool held = false;
        std::apply(
            [&](auto&... r) { ((held = held || (r && std::type_index(typeid(*r.get())) == aType)), ...); },
            _components);
        return held;
    }
    void Fill(HiveEntity& aEntity) {
        _entity.reset(&aEntity);
        std::apply(
            [&](auto&... r) { (r.reset(aEntity.Get<typename std::decay_t<decltype(r)>::Target>()), ...); },
            _components);
    }
    void ClearNode() {
        _entity.reset();
        std::apply([](auto&... r) { (r.reset(), ...); }, _components);
    }

private:
    template <class C>
    struct Slot : anvil::Ref<C> {
        using Target = C;
        using anvil::Ref<C>::reset;
    };
    anvil::Ref<HiveEntity> _entity;
    std::tuple<Slot<Ts>...> _components;
};

template <class T>
class HiveNodeList {
public:
    anvil::Event<T&> EventNodeAdded;
    anvil::Event<T&> EventNodeRemoved;

    T& operator[](int aIndex) const { return *_nodes[std::size_t(aIndex)]; }
    T& Item(int aIndex) const { return (*this)[aIndex]; }
    int Count() const { return int(_nodes.size()); }
    bool IsLocked() const { return _lockCount > 0; }
    bool Contains(const T& aNode) const {
        return std::any_of(_nodes.begin(), _nodes.end(), [&](auto& n) { return n.get() == &aNode; });
    }

    // Subscribers are told before the node is listed: with two nodes present, a handler sees
    // Count() as 2, and the list grows to 3 afterwards. On a locked list both steps wait for
    // Unlock.
    void Add(std::shared_ptr<T> aNode) {
        if (IsLocked()) {
            _pending.push_back({std::move(aNode), true});
            return;
        }
        EventNodeAdded.invoke(*aNode);
        _nodes.push_back(std::move(aNode));
    }
    void Remove(const std::shared_ptr<T>& aNode) {
        if (IsLocked()) {
            _pending.push_back({aNode, false});
            return;
        }
        auto it = std::find(_nodes.begin(), _nodes.end(), aNode);
        if (it == _nodes.end()) return;
        // A handler may change the list and so invalidate the iterator; the node is held here and
        // erased by value.
        std::shared_ptr<T> keep = *it;
        EventNodeRemoved.invoke(*keep);  // while the node is still listed, as adds announce first
        std::erase(_nodes, keep);
    }
    void Lock() { ++_lockCount; }
    // Locks nest: after two Lock() calls the first Unlock() goes from 2 to 1 and returns, and the
    // second applies the queue in call order.
    void Unlock() {
        if (--_lockCount > 0) return;
        _lockCount = 0;
        // Moved out first because handlers run by Add and Remove may lock the list again and queue
        // further changes.
        auto queue = std::move(_pending);
        _pending.clear();
        for (auto& [node, add] : queue) {
            if (add)
                Add(std::move(node));
            else
                Remove(node);
        }
    }

    auto begin() const { return _nodes.begin(); }
    auto end() const { return _nodes.end(); }

private:
    std::vector<std::shared_ptr<T>> _nodes;
    std::vector<std::pair<std::shared_ptr<T>, bool>> _pending;
    int _lockCount = 0;
};

template <class T>
class HiveNodePool {
public:
    std::shared_ptr<T> Get() {
        if (_availList.empty()) return std::make_shared<T>();
        auto node = std::move(_availList.back());
        _availList.pop_back();
        return node;
    }
    void Add(std::shared_ptr<T> aNode) { _availList.push_back(std::move(aNode)); }
    std::size_t Available() const { return _availList.size(); }

private:
    std::vector<std::shared_ptr<T>> _availList;
};

class IFamily {
public:
    virtual ~IFamily() = default;
    virtual void ComponentAdded(HiveEntity& aEntity, std::type_index aType) = 0;
    virtual void ComponentRemoved(HiveEntity& aEntity, std::type_index aType) = 0;
    virtual void EntityAdded(HiveEntity& aEntity) = 0;
    virtual void EntityRemoved(HiveEntity& aEntity) = 0;
};

template <class T>
class IFamilyOf : public IFamily {
public:
    virtual std::shared_ptr<HiveNodeList<T>> Nodes() const = 0;
};

template <class T>
class HiveFamily : public IFamilyOf<T> {
public:
    std::shared_ptr<HiveNodeList<T>> Nodes() const override { return _nodes; }

    // The type is ignored because the whole set is tested again: an entity with a Label joins
    // HiveNode<Label, Mover> when its Mover arrives.
    void ComponentAdded(HiveEntity& aEntity, std::type_index) override { AddIfMatch(aEntity); }
    void ComponentRemoved(HiveEntity& aEntity, std::type_index aType) override {
        auto it = _entities.find(&aEntity);
        if (it == _entities.end()) return;
        if (T::UsesType(aType) || it->second->Holds(aType)) RemoveEntry(it);
    }
    void EntityAdded(HiveEntity& aEntity) override { AddIfMatch(aEntity); }
    void EntityRemoved(HiveEntity& aEntity) override {
        auto it = _entities.find(&aEntity);
        if (it != _entities.end()) RemoveEntry(it);
    }

private:
    using Map = std::unordered_map<const HiveEntity*, std::shared_ptr<T>>;
    void AddIfMatch(HiveEntity& aEntity) {
        if (_entities.count(&aEntity) || !T::Matches(aEntity)) return;
        auto node = _pool.Get();
        node->Fill(aEntity);
        // Entered before the list announces the node, so a handler that leads back here for the
        // same entity finds it present and adds no second node.
        _entities.emplace(&aEntity, node);
        _nodes->Add(std::move(node));
    }
    // The map entry goes first, so a handler may register the entity again and get a new node.
    // ClearNode waits until after the list's Remove because EventNodeRemoved handlers may still
    // read the entity and components.
    void RemoveEntry(typename Map::iterator aIt) {
        std::shared_ptr<T> node = std::move(aIt->second);
        _entities.erase(aIt);
        // A locked list still holds the node until it unlocks, so it must not be handed out again.
        bool recycle = !_nodes->IsLocked();
        _nodes->Remove(node);
        if (recycle) {
            node->ClearNode();
            _pool.Add(std::move(node));
        }
    }

    std::shared_ptr<HiveNodeList<T>> _nodes = std::make_shared<HiveNodeList<T>>();
    // Keyed by address and never dereferenced. An entry must go before its entity dies, or a later
    // entity at the same address would count as already listed.
    Map _entities;
    HiveNodePool<T> _pool;
};

}  // namespace Hivekit::Core
