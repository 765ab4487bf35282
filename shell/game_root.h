// IGameRoot: what the folders below the game root may ask of it. The root (game/game.h) registers
// itself in the injection container under this interface, so a screen controller or a component
// marks an IGameRoot* member for injection and never includes the root: the levels' cover builds
// its view under the UI root, the station hands its forged weapon over to the level, and the
// screens close a cycle of play by asking for the next station.
#pragma once

namespace anvil {
class GameObject;
class UIRoot;
}  // namespace anvil

namespace Korvel {

class IGameRoot {
public:
    virtual ~IGameRoot() = default;

    // The UI root every screen's view is built under (null when the start scene has none).
    virtual anvil::UIRoot* UiRoot() const = 0;
    // The station on show, or null.
    virtual anvil::GameObject* ActiveCraftingStation() const = 0;
    // Covers the screen and loads the level the record points at.
    virtual void StartLevelLoading() = 0;
    // Shows the next crafting station (or loads the level when crafting is skipped).
    virtual void TryShowCraftingStation() = 0;
};

}  // namespace Korvel
