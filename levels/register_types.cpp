#include "levels/register_types.h"

#include "engine/content/reflect.h"
#include "levels/flow_startup.h"
#include "levels/level_loader.h"
#include "levels/level_manager.h"
#include "levels/levels_preset.h"
#include "levels/resize_screen_handler.h"
#include "levels/transition_view.h"

namespace Korvel {

void registerGameLevelsTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addDataAsset<LevelsPreset>();
    aRegistry.addComponent<LevelLoader>();
    aRegistry.addComponent<LevelManager>();
    aRegistry.addComponent<ResizeScreenHandler>();
    aRegistry.addComponent<PreloaderView>();
    aRegistry.addComponent<TransitionView>();
    aRegistry.addComponent<FlowStartup>();
}

}  // namespace Korvel
