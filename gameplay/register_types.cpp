// Registers the level gameplay types.
#include "gameplay/register_types.h"

#include "engine/content/reflect.h"
#include "gameplay/core/game_state_handler.h"
#include "gameplay/weapons/base_weapon.h"

namespace Korvel {

void registerGameGameplayTypes(anvil::TypeRegistry& aRegistry) {
    aRegistry.addComponent<Core::GameStateHandler>();
    aRegistry.addComponent<Weapons::Firestorm::FirestormWeapon>();
}

}  // namespace Korvel
