// Registers the game's UI glue component types with the content layer.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameUiTypes(anvil::TypeRegistry& aRegistry);
}
