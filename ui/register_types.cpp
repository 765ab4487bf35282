// Registration of the game's UI glue types.
#include "ui/register_types.h"

#include "engine/content/reflect.h"
#include "engine/content/validator.h"
#include "ui/sound.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

void registerGameUiTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<UIButtonTrigger>();
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        // The game's bank must carry every effect the code plays, so a rename is caught here
        // rather than as a silent effect in play.
        anvil::ContentChecks::global().addAssetCheck(
            std::string(anvil::SoundBank::staticTypeName()),
            [](const anvil::LoadedDataAsset& a, anvil::ContentErrors& errors) {
                if (a.path != SoundSetup{}.bankPath) return;
                for (const std::string& name : MissingSounds(static_cast<const anvil::SoundBank&>(*a.asset)))
                    errors.push_back({a.path + ".json", "", "sounds",
                                      "no sound named \"" + name + "\", which the game plays"});
            });
    }
}

}  // namespace Korvel
