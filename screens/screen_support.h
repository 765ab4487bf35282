// Small pieces every screen shares: the top bar's rest and off-screen heights, the resize
// subscription that must not outlive its view, the menu lookup, the record's load and write (a
// refused write is reported, never thrown into the frame), and the steps that close a cycle of play.
#pragma once

#include <functional>
#include <string>

#include "engine/core/ref.h"
#include "engine/ui/widget.h"
#include "framework/core/hive_engine.h"
#include "framework/prefs/save_box.h"
#include "levels/resize_screen_handler.h"
#include "shell/menu.h"

namespace Korvel {

class LevelManager;

// The menu's controller of type T, or null (no menu, or no such controller).
template <class T>
T* FindController() {
    Menu* menu = Hivekit::Core::HiveEngine::Get<Menu>();
    return menu ? menu->GetController<T>() : nullptr;
}

// Local y of a bar at the top edge of a view of height W (the bar's own height T): resting just
// inside the edge (W/2 - T/2 + 10) and off screen (W/2 + T/2).
float TopRestY(const anvil::UIWidget& aView, const anvil::UIWidget& aTop);
float TopHiddenY(const anvil::UIWidget& aView, const anvil::UIWidget& aTop);

// Subscribes aUpdate to the handler's resize event for as long as aOwner lives (the handler
// keeps its subscribers for good), and calls it once now.
void FollowScreenSize(ResizeScreenHandler* aHandler, anvil::Ref<anvil::Component> aOwner,
                      std::function<void()> aUpdate);

// The record from the store (defaults without one).
void LoadRecord(SaveBox& aSaveBox);
// Writes the whole record through the atomic store; false, with the reason logged, when the store
// refused it (the old record then stays whole on disk).
bool WriteRecord(const SaveBox& aSaveBox, const char* aSender);

// Closes a cycle of play: the game root shows the next crafting station (or loads the level when
// crafting is skipped). A hook set below takes the root's place (tests, tools).
void TryShowCraftingStation();
void SetCraftingStationHook(std::function<void()> aHook);

// Leaves the level for the next station: aDelay seconds later the cover shows (after
// aCoverDelay), the level is unloaded behind it, the cover hides and 0.25 s later
// TryShowCraftingStation() runs. Without a cover or a level manager the station comes at once.
void LeaveLevelForStation(LevelManager* aLevels, float aDelay, float aCoverDelay);

}  // namespace Korvel
