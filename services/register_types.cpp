#include "services/register_types.h"

#include "engine/content/reflect.h"
#include "services/ad_wrapper.h"
#include "services/remote_config.h"
#include "services/stats_wrapper.h"

namespace Korvel {

void registerGameServicesTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<StatsWrapper>();
    aRegistry.addComponent<AdWrapper>();
    aRegistry.addComponent<RemoteConfig>();
    aRegistry.addComponent<Decision>();
}

}  // namespace Korvel
