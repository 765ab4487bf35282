// The screen controllers the game root creates, by name. The folder that owns a controller
// registers a maker for it at start-up (from its type-registration function); the root creates
// the registered ones in its own fixed order and skips the names nobody registered.
#pragma once

#include <string_view>

namespace Korvel {

class Menu;

// Creates one controller in the menu (menu.Create<T>()).
using ScreenControllerMaker = void (*)(Menu& aMenu);

// Names used by the root: "Transition", "FlyingCoins", "Lobby", "InGame", "Debriefing", "GameOver",
// "TouchStick" at start, in that order, and "PopupNotify" when it first tells the player something.
// Registering a name again replaces its maker.
void RegisterScreenController(std::string_view aName, ScreenControllerMaker aMaker);
// The maker registered under the name, or null.
ScreenControllerMaker FindScreenController(std::string_view aName);

}  // namespace Korvel
