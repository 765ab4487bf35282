// Registers the screen shell's component types with the content layer.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameShellTypes(anvil::TypeRegistry& aRegistry);
}
