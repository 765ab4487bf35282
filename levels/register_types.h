// Registers the level-flow component and data-asset types with the content layer.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameLevelsTypes(anvil::TypeRegistry& aRegistry);
}
