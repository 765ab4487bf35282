// Menu: creating the registered screen controllers and switching between them.
#include "shell/menu.h"

namespace Korvel {

// Out of line so the vtable has a home.
Menu::~Menu() = default;

}  // namespace Korvel
