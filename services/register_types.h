// Registers the services' component types (the facades and the remote-configuration records).
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameServicesTypes(anvil::TypeRegistry& aRegistry);
}
