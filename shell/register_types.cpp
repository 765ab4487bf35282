#include "shell/register_types.h"

#include "engine/content/reflect.h"
#include "shell/save_notice.h"

namespace Korvel {

void registerGameShellTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<SaveNoticeView>();
}

}  // namespace Korvel
