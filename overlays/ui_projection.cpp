/*
 * Turns a world point into UI units measured from the screen centre, reading camera, screen and
 * root afresh on each call and keeping no state.
 */
#include "overlays/ui_projection.h"

#include <cmath>

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/ui/root.h"

namespace Korvel {

anvil::Vec3 ConvertWorldToUICoordinates(anvil::Engine& aEngine, const anvil::UIRootBase* aRoot,
                                        anvil::Vec3 aWorldPosition) {
    anvil::Vec3 v(0.5f, 0.5f, 0);
    anvil::CameraView camera;
    if (aEngine.mainCameraView(camera)) v = camera.worldToViewportPoint(aWorldPosition);
    const float screenW = static_cast<float>(aEngine.screen().width());
    const float screenH = static_cast<float>(aEngine.screen().height());
    const float activeHeight = aRoot ? static_cast<float>(aRoot->activeHeight()) : 1792.0f;
    const float scale = screenH > 0 ? activeHeight / screenH : 1.0f;
    // Sizes round up to whole units: a 1655 x 3584 screen with active height 1792 has scale 0.5
    // and width 828, so viewport x 0.75 gives 621 - 414 = 207.
    const float w = std::ceil(scale * screenW);
    const float h = std::ceil(scale * screenH);
    return anvil::Vec3(v.x * w - w / 2, v.y * h - h / 2, 0);
}

}  // namespace Korvel
