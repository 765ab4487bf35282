// Registration of the physics layer's component and data-asset types.
#include "engine/physics/physics_registry.h"

#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_layers.h"
#include "engine/physics/ragdoll.h"
#include "engine/physics/rigidbody.h"

namespace anvil {

// Makes the physics components and the layer settings asset known to a type registry, and hooks
// the settings' validate() into the global content checks. The built-in layer names are defined
// first because validate() looks names up in the global Layers table.
void registerEnginePhysicsTypes(TypeRegistry& registry) {
    // Content names these layers ("layer": "Ragdoll"), so they exist before anything loads.
    PhysicsBuiltInLayers::define();
    registry.addComponent<BoxCollider>();
    registry.addComponent<SphereCollider>();
    registry.addComponent<CapsuleCollider>();
    registry.addComponent<Rigidbody>();
    registry.addComponent<RagdollController>();
    registry.addComponent<MuscleCollision>();
    registry.addDataAsset<PhysicsLayerSettings>();
    static bool checksAdded = false;
    // The checks are global while registries are passed in, so a second registry gets the types
    // but does not add the check again, which would report each error twice.
    if (!checksAdded) {
        checksAdded = true;
        ContentChecks::global().addAssetCheck(
            std::string(PhysicsLayerSettings::staticTypeName()),
            [](const LoadedDataAsset& a, ContentErrors& errors) {
                auto& s = static_cast<const PhysicsLayerSettings&>(*a.asset);
                if (std::string err = s.validate(); !err.empty())
                    errors.push_back({a.path + ".json", "", "PhysicsLayerSettings", err});
            });
    }
}

}  // namespace anvil
