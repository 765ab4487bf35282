// HiveEntity: the component that makes a scene object an entity of the engine of systems.
// Registered entities are offered to every family (family.h), which gathers those carrying a
// given set of components into a live node list. Components added and removed through the
// entity keep the families up to date; a destroyed entity unregisters itself.
#pragma once

#include <typeindex>
#include <typeinfo>
#include <utility>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/transient.h"

namespace Hivekit::Core {

class HiveEntity : public anvil::Component {
    ANVIL_COMPONENT(HiveEntity)
public:
    HiveEntity() = default;
    // A copy (instantiation) is a fresh, unregistered entity without subscribers.
    HiveEntity(const HiveEntity&) = default;
    ~HiveEntity() override;

    anvil::Event<HiveEntity&, std::type_index> EventComponentAdded;
    anvil::Event<HiveEntity&, std::type_index> EventComponentRemoved;
    anvil::Event<HiveEntity&> EventEntityAddedToEngine;
    anvil::Event<HiveEntity&> EventEntityRemovedFromEngine;

    bool IsAddedToEngine() const { return _isAddedToEngine; }

    anvil::Transform& Transform() const { return transform(); }
    anvil::Vec3 Position() const;
    void SetPosition(anvil::Vec3 aPosition);
    anvil::Quat Rotation() const;
    void SetRotation(anvil::Quat aRotation);

    // Lookups on the same scene object; a component whose destruction is pending does not count.
    template <class T>
    T* Get() const {
        for (auto& c : gameObject().components())
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) return t;
        return nullptr;
    }
    template <class T>
    bool Has() const {
        return Get<T>() != nullptr;
    }
    // By exact type.
    anvil::Component* Get(std::type_index aType) const;
    bool Has(std::type_index aType) const { return Get(aType) != nullptr; }

    template <class T, class... Args>
    T& Add(Args&&... aArgs) {
        T& added = gameObject().addComponent<T>(std::forward<Args>(aArgs)...);
        EventComponentAdded.invoke(*this, std::type_index(typeid(T)));
        return added;
    }
    void Remove(anvil::Component& aComponent);
    template <class T>
    void Remove() {
        if (T* c = Get<T>()) Remove(*c);
    }

protected:
    // How a removed component goes away (by default: destroyed at the end of the frame).
    virtual void DestroyComponent(anvil::Component& aComponent);
    void onDestroy() override;

private:
    friend class HiveEngine;
    anvil::Transient<bool> _isAddedToEngine;
    anvil::Transient<unsigned> _addedToken;
    anvil::Transient<unsigned> _removedToken;
};

}  // namespace Hivekit::Core
