// Registration of the framework's component and data-asset types.
#include "framework/framework_types.h"

#include "framework/core/entity.h"
#include "framework/fsm/fsm.h"
#include "framework/pools/pool.h"
#include "framework/pools/pool_loader.h"

namespace Hivekit {

// Adds four component types and two data-asset types to the given registry. HiveEntity stands for
// the whole set: if the registry already knows it, nothing is added, so a repeated call changes
// nothing.
void registerFrameworkTypes(anvil::TypeRegistry& registry) {
    if (registry.find(Core::HiveEntity::staticTypeName())) return;  // registered once
    registry.addComponent<Core::HiveEntity>();
    registry.addComponent<Pools::HivePoolable>();
    registry.addComponent<Pools::HivePoolLoader>();
    registry.addComponent<Fsm::HiveFsmAgent>();
    registry.addDataAsset<Pools::HivePoolPreset>();
    registry.addDataAsset<Fsm::HiveFsmPreset>();
}

}  // namespace Hivekit
