// Registers the screens' content types and their screen controllers ("FlyingCoins", "Lobby",
// "InGame", "Debriefing", "GameOver") for the game root.
#pragma once

namespace anvil {
class TypeRegistry;
}

namespace Korvel {
void registerGameScreensTypes(anvil::TypeRegistry& aRegistry);
}
