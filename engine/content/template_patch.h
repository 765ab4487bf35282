// TemplateDiff: what changed between two builds of one template file, and how to bring any copy
// of the old build in line with the new one without replacing it. Live reload uses it on the
// cached template itself, on the copies other templates hold, and on every live instance in the
// world, so run-time state (an enemy's health, its place on the route, a shot in flight) stays:
//
//   - a configured field, or a child's pose, active flag, layer or tag, that the copy still holds
//     as the old build had it takes the new value; what the copy changed (a placement's override,
//     a bone an animation moved) is left as it is;
//   - components and children the new build adds are copied in (hooks run for live copies);
//     those it drops are destroyed; everything else stays the same object.
//
// Children are matched by name (the n-th child of a name to the n-th), components by type (the
// n-th of a type to the n-th). The copy's root keeps its own pose, name and active flag: those
// belong to whoever placed it.
#pragma once

#include <memory>
#include <string>

#include "engine/content/reflect.h"

namespace anvil {

class AssetDatabase;

class TemplateDiff {
public:
    struct Node;
    // `after` is kept: added parts are copied from it.
    static std::shared_ptr<const TemplateDiff> between(const GameObject& before,
                                                       std::shared_ptr<GameObject> after,
                                                       const TypeRegistry& registry);
    ~TemplateDiff();
    bool empty() const;

    struct Result {
        int changed = 0;  // fields and properties that took the new value
        int kept = 0;     // left alone: the copy had its own value
        int added = 0;    // components and children copied in
        int removed = 0;  // components and children destroyed
    };
    // Asset references in new values are resolved through `db`.
    Result apply(GameObject& copy, AssetDatabase& db) const;

private:
    TemplateDiff() = default;
    std::unique_ptr<Node> root_;
    std::shared_ptr<GameObject> after_;
    const TypeRegistry* registry_ = nullptr;
};

}  // namespace anvil
