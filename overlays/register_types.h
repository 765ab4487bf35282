// Registers the in-level overlays' content types and their screen controller ("TouchStick").
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameOverlaysTypes(anvil::TypeRegistry& aRegistry);
}
