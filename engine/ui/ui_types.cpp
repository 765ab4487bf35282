// The toolkit's registration function: every UI component type, for content files and tools.
#include "engine/ui/ui_types.h"

#include "engine/content/reflect.h"
#include "engine/ui/button.h"
#include "engine/ui/camera.h"
#include "engine/ui/controls.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"

namespace anvil {

// Makes each concrete component class known to the registry. A new UI component needs its own line
// here to be created from content files. UIRootBase is absent because it is only the shared base
// of UIRoot and UICanvas and is not declared as a component itself.
void registerEngineUiTypes(TypeRegistry& registry) {
    registry.addComponent<UIRoot>();
    registry.addComponent<UICanvas>();
    registry.addComponent<UICamera>();
    registry.addComponent<UIWidget>();
    registry.addComponent<UIPanel>();
    registry.addComponent<UISprite>();
    registry.addComponent<UILabel>();
    registry.addComponent<UIButton>();
    registry.addComponent<UIImage>();
    registry.addComponent<UIText>();
    registry.addComponent<UISlider>();
}

}  // namespace anvil
