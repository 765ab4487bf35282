// The game's side of live content reload (--watch, F5 in a window): the engine's LiveReload
// module watches the asset root and patches templates and data in place; here the game adds what
// only it knows. A changed level scene reloads the level at the player's current route point with
// the weapon in hand (the record holds it); a changed sound bank is rendered again and swapped in;
// the validator's messages for a refused change show in a panel over the game (ContentPanel) and
// go away once the file is fixed.
#pragma once

namespace anvil {
class AssetDatabase;
class Engine;
class LiveReload;
}  // namespace anvil

namespace app {

// Adds the module with the game's handlers; with `watch` it starts watching at once.
anvil::LiveReload& installLiveContent(anvil::Engine& engine, anvil::AssetDatabase& db, bool watch);
// F5: watching on, or off again (installs the module first when --watch was not given).
void toggleLiveContent(anvil::Engine& engine);

}  // namespace app
