// Registers the game root's component type with the content layer.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameFrameTypes(anvil::TypeRegistry& aRegistry);
}
