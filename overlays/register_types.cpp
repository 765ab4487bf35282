#include "overlays/register_types.h"

#include "engine/content/reflect.h"
#include "overlays/flying_labels.h"
#include "overlays/health_bar.h"
#include "overlays/touch_stick.h"
#include "shell/menu.h"
#include "shell/screen_registry.h"

namespace Korvel {

void registerGameOverlaysTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<HealthBarItem>();
    aRegistry.addComponent<HealthBarView>();
    aRegistry.addComponent<FlyingLabel>();
    aRegistry.addComponent<FlyingLabelsView>();
    aRegistry.addComponent<TouchStickView>();
    // The game root creates the stick; the health bars and flying labels are for content that
    // creates their controllers itself.
    RegisterScreenController("TouchStick", [](Menu& aMenu) { aMenu.Create<TouchStickController>(); });
}

}  // namespace Korvel
