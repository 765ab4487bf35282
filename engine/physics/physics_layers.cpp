// Layer names and the collision matrix from the physics layers settings.
#include "engine/physics/physics_layers.h"

#include "engine/core/log.h"

namespace anvil {

// Turns layer settings, written as names, into the numbers the simulation tests: bit rows for pair
// collisions and a mask for taps. Settings are checked by validate() first; buildMatrix() then
// defines the names in the global Layers table, looks them up again as indices and fills a fresh
// matrix. Built-in names go into the same table, but just where both the slot and the name are
// still free, so running this again changes nothing.
void PhysicsBuiltInLayers::define() {
    const std::pair<int, const char*> names[] = {{kCharCollider, "CharCollider"},
                                                 {kRagdoll, "Ragdoll"},
                                                 {kDeadEnemy, "DeadEnemy"},
                                                 {kBox, "Box"},
                                                 {kFloor, "Floor"}};
    for (auto& [index, name] : names)
        if (Layers::layerToName(index).empty() && Layers::nameToLayer(name) < 0) Layers::define(index, name);
}

bool CollisionMatrix::collides(int a, int b) const {
    if (a < 0 || b < 0 || a >= Layers::kCount || b >= Layers::kCount) return false;
    // Row a holds one bit per partner layer. With row 8 equal to 0xFFFFFBFF, bit 10 is clear, so
    // collides(8, 10) is false.
    return (rows_[std::size_t(a)] >> b) & 1u;
}

void CollisionMatrix::setCollides(int a, int b, bool collide) {
    if (a < 0 || b < 0 || a >= Layers::kCount || b >= Layers::kCount) {
        Log::error("collision matrix: layer index out of range (" + std::to_string(a) + ", " +
                   std::to_string(b) + ")");
        return;
    }
    // Both rows are written so that collides(a, b) and collides(b, a) agree; when a equals b the
    // same bit is written twice.
    if (collide) {
        rows_[std::size_t(a)] |= 1u << b;
        rows_[std::size_t(b)] |= 1u << a;
    } else {
        rows_[std::size_t(a)] &= ~(1u << b);
        rows_[std::size_t(b)] &= ~(1u << a);
    }
}

std::string PhysicsLayerSettings::validate() const {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& l = layers[i];
        std::string at = "layers[" + std::to_string(i) + "]";
        // The range test comes first because the index is used for table lookups below.
        if (l.index < 0 || l.index >= Layers::kCount)
            return at + ".index " + std::to_string(l.index) + " is not in 0..31";
        if (l.name.empty()) return at + ".name is empty";
        for (std::size_t k = 0; k < i; ++k) {
            if (layers[k].index == l.index)
                return at + ".index " + std::to_string(l.index) + " is named twice";
            if (layers[k].name == l.name) return at + ".name \"" + l.name + "\" is used twice";
        }
        // Renaming a named layer would leave every mask made from its old name empty.
        if (std::string_view current = Layers::layerToName(l.index); !current.empty() && current != l.name)
            return at + ".index " + std::to_string(l.index) + " is already layer \"" + std::string(current) +
                   "\"";
        // A name may have one index in the whole program: if "Box" already sits at 11, an entry
        // {20, "Box"} is rejected.
        auto existing = Layers::nameToLayer(l.name);
        if (existing >= 0 && existing != l.index)
            return at + ".name \"" + l.name + "\" is already layer " + std::to_string(existing);
    }
    // Names from this asset count as known before they are defined, since validate() itself
    // changes nothing in Layers.
    auto known = [&](const std::string& n) {
        if (Layers::nameToLayer(n) >= 0) return true;
        for (auto& l : layers)
            if (l.name == n) return true;
        return false;
    };
    for (std::size_t i = 0; i < ignoreCollisions.size(); ++i) {
        const auto& p = ignoreCollisions[i];
        std::string at = "ignoreCollisions[" + std::to_string(i) + "]";
        if (!known(p.a)) return at + ".a names unknown layer \"" + p.a + "\"";
        if (!known(p.b)) return at + ".b names unknown layer \"" + p.b + "\"";
    }
    for (std::size_t i = 0; i < ignoreTapsLayers.size(); ++i)
        if (!known(ignoreTapsLayers[i]))
            return "ignoreTapsLayers[" + std::to_string(i) + "] names unknown layer \"" +
                   ignoreTapsLayers[i] + "\"";
    return {};
}

bool PhysicsLayerSettings::buildMatrix(CollisionMatrix& out, LayerMask& ignoreTaps) const {
    if (std::string err = validate(); !err.empty()) {
        Log::error((assetPath().empty() ? std::string("physics layer settings") : assetPath() + ".json") +
                   ": " + err);
        return false;
    }
    // The names must be defined before the lookups below; an undefined name would give a negative
    // index, which is no valid shift count.
    for (auto& l : layers) Layers::define(l.index, l.name);
    CollisionMatrix m;
    for (auto& p : ignoreCollisions) m.setCollides(Layers::nameToLayer(p.a), Layers::nameToLayer(p.b), false);
    LayerMask taps = 0;
    for (auto& n : ignoreTapsLayers) taps |= 1u << Layers::nameToLayer(n);
    if (ignoreTapsLayers.empty()) taps = Layers::mask({"Ignore Raycast"});
    // The outputs are written last, after validation can no longer fail.
    out = m;
    ignoreTaps = taps;
    return true;
}

}  // namespace anvil
