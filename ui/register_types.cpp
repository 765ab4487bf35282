#include "ui/register_types.h"

#include "engine/content/reflect.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

void registerGameUiTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<UIButtonTrigger>();
}

}  // namespace Korvel
