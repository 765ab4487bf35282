#include "frame/register_types.h"

#include "engine/content/reflect.h"
#include "frame/game.h"
#include "frame/save_notice.h"

namespace Korvel {

void registerGameFrameTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Game>();
    aRegistry.addComponent<SaveNoticeView>();
}

}  // namespace Korvel
