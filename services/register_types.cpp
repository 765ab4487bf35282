#include "services/register_types.h"

#include "engine/content/reflect.h"
#include "services/stats_wrapper.h"

namespace Korvel {

void registerGameServicesTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<StatsWrapper>();
}

}  // namespace Korvel
