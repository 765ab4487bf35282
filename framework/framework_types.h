// Registers the framework's component and data-asset types with a type registry, so that scenes,
// templates and data assets can use them (HiveEntity, HivePoolable, HivePoolLoader, HiveFsmAgent,
// HivePoolPreset, HiveFsmPreset).
#pragma once

#include "engine/content/reflect.h"

namespace Hivekit {

void registerFrameworkTypes(anvil::TypeRegistry& registry);

}  // namespace Hivekit
