// ObjectFactory: builds a view (or any object) from a template in the resources and returns the
// component the caller asked for. Resource paths are relative to assets/resources
// ("UI/TransitionView/TransitionView").
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace Korvel {

class ObjectFactory {
public:
    // Instantiates the template at aPrefabPath (under aParent when given, keeping the template's
    // local pose) and returns its own T or, failing that, the first T below it. Null, with an
    // assertion naming the path, when the template cannot be loaded.
    template <class T>
    static T* Create(const std::string& aPrefabPath, anvil::Transform* aParent) {
        anvil::GameObject* instance = Instantiate(aPrefabPath, aParent);
        if (!instance) return nullptr;
        if (T* own = instance->getComponent<T>()) return own;
        return instance->getComponentInChildren<T>(true);
    }

    // The instance itself, or null (reported) when the template cannot be loaded.
    static anvil::GameObject* Instantiate(const std::string& aPrefabPath, anvil::Transform* aParent);
};

}  // namespace Korvel
