// Physics layer settings: the names of the game's layers and which pairs of layers collide (the
// collision matrix). Loaded from the data asset "Data/PhysicsLayers" (assets/data/PhysicsLayers.json)
// or made in code; applied to a PhysicsWorld, where a change takes effect at the next step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/layers.h"

namespace anvil {

// Layers the engine's physics always knows by name, beside the core's built-in ones.
struct PhysicsBuiltInLayers {
    static constexpr int kCharCollider = 8;
    static constexpr int kRagdoll = 9;
    static constexpr int kDeadEnemy = 10;
    static constexpr int kBox = 11;
    static constexpr int kFloor = 12;
    // Defines the names above where those slots are still unnamed.
    static void define();
};

// 32 x 32 symmetric table of which layers collide; queries use layer masks instead.
class CollisionMatrix {
public:
    CollisionMatrix() { rows_.fill(kAllLayers); }
    bool collides(int a, int b) const;
    void setCollides(int a, int b, bool collide);
    // The layers that layer `a` collides with.
    LayerMask maskOf(int a) const { return (a >= 0 && a < Layers::kCount) ? rows_[std::size_t(a)] : 0; }
    bool operator==(const CollisionMatrix&) const = default;

private:
    std::array<LayerMask, Layers::kCount> rows_;
};

struct PhysicsLayerName {
    std::int32_t index = 0;
    std::string name;
    static void reflect(TypeBuilder<PhysicsLayerName>& t) {
        t.field("index", &PhysicsLayerName::index);
        t.field("name", &PhysicsLayerName::name);
    }
};

struct PhysicsLayerPair {
    std::string a;
    std::string b;
    static void reflect(TypeBuilder<PhysicsLayerPair>& t) {
        t.field("a", &PhysicsLayerPair::a);
        t.field("b", &PhysicsLayerPair::b);
    }
};

class PhysicsLayerSettings : public DataAsset {
    ANVIL_DATA_ASSET(PhysicsLayerSettings)
public:
    static void reflect(TypeBuilder<PhysicsLayerSettings>& t) {
        t.field("layers", &PhysicsLayerSettings::layers);
        t.field("ignoreCollisions", &PhysicsLayerSettings::ignoreCollisions);
        t.field("ignoreTapsLayers", &PhysicsLayerSettings::ignoreTapsLayers);
    }

    // Extra layer names (index 0..31).
    std::vector<PhysicsLayerName> layers;
    // Pairs of layers that do not collide; every other pair does.
    std::vector<PhysicsLayerPair> ignoreCollisions;
    // Layers whose colliders never take taps ("Ignore Raycast" when empty).
    std::vector<std::string> ignoreTapsLayers;

    // Checks names and indices; returns "" when valid, else what is wrong and in which field.
    std::string validate() const;
    // Defines the layer names and builds the matrix. Returns false (and logs why) when invalid,
    // leaving everything as it was.
    bool buildMatrix(CollisionMatrix& out, LayerMask& ignoreTaps) const;
};

}  // namespace anvil
