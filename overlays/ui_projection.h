// World points to UI positions for the overlays that float over the 3D scene (health bars, flying
// labels, coin bursts from a world point): the main camera's viewport point scaled to the UI
// root's virtual screen, with the origin at the screen centre and Z 0.
#pragma once

#include "engine/core/math.h"

namespace anvil {
class Engine;
class UIRootBase;
}  // namespace anvil

namespace Korvel {

// Without a main camera the point maps to the screen centre; without a root the active height
// is the design height 1792. Points outside the view map outside the visible area (no clamping).
anvil::Vec3 ConvertWorldToUICoordinates(anvil::Engine& aEngine, const anvil::UIRootBase* aRoot,
                                        anvil::Vec3 aWorldPosition);

}  // namespace Korvel
