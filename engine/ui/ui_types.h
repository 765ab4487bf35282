// Registers the toolkit's component types with a reflection registry, so views and screens can
// be built from content files.
#pragma once

namespace anvil {
class TypeRegistry;
void registerEngineUiTypes(TypeRegistry& registry);
}  // namespace anvil
