// Registers the game root's component type with the content layer, and the content checks of
// the level rules it enforces (no game root inside a level, a level's entity container).
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameRootTypes(anvil::TypeRegistry& aRegistry);
}
