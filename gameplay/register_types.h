// Registers the level gameplay component types with the content layer.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameGameplayTypes(anvil::TypeRegistry& aRegistry);
}
