// PlayerMovement: stick steering, progress and health bar.
#include "gameplay/player/stick_player_movement.h"

#include <algorithm>

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "gameplay/interfaces/level_screens.h"

namespace Korvel {

void PlayerMovement::onCreate() {
    *_body = anvil::Ref(getComponent<anvil::Rigidbody>());
    *_health = 100;
    *_healthBarIndex = -1;
}

void PlayerMovement::onStart() {
    anvil::Transform* goal = target.get();
    *_totalDist = goal ? glm::distance(transform().position(), goal->position()) : 0.0f;
    *_healthBarIndex = Core::LevelScreens::RequestPlayerHealthBar();
}

void PlayerMovement::onUpdate() {
    Core::LevelScreens::UpdateHealthBar(*_healthBarIndex, *_health / 100.0f,
                                        transform().position() + healthBarOffset);

    const anvil::Vec2 d = Core::LevelScreens::TouchStickDirection();
    anvil::Quat cameraRotation(1, 0, 0, 0);
    anvil::CameraView view;
    if (engine().mainCameraView(view)) cameraRotation = view.rotation;
    const anvil::Vec3 v = cameraRotation * anvil::Vec3(d.x, 0, d.y);
    if (anvil::Rigidbody* body = _body->get())
        body->setVelocity(anvil::Vec3(v.x * movementSpeed, 0, v.z * movementSpeed));

    if (anvil::Transform* goal = target.get(); goal && *_totalDist > 0) {
        const float left = glm::distance(transform().position(), goal->position());
        Core::LevelScreens::SetProgress(std::clamp(1.0f - left / *_totalDist, 0.0f, 1.0f));
    }
}

void PlayerMovement::onDestroy() {
    Core::LevelScreens::ReleaseHealthBar(*_healthBarIndex);
}

}  // namespace Korvel
