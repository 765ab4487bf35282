#include "frame/register_types.h"

#include "engine/content/reflect.h"
#include "frame/game.h"

namespace Korvel {

void registerGameFrameTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Game>();
}

}  // namespace Korvel
