// Registers the crafting station's component and recipe-book types with the content layer, and
// the content checks of the recipe book.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameCraftingTypes(anvil::TypeRegistry& aRegistry);
}
