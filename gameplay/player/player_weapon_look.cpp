// PlayerWeaponLook: the look point and the hand's turn toward it.
#include "gameplay/player/player_weapon_look.h"

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"

namespace Player {

anvil::Vec3 PlayerWeaponLook::GetLookPosition() const {
    anvil::CameraView view;
    if (!engine().mainCameraView(view)) return transform().position() + transform().forward() * kLookDistance;
    const anvil::Ray ray = view.screenPointToRay(engine().input().primaryPosition());
    // Measured from the camera itself (the ray starts on the near plane).
    return view.position + glm::normalize(ray.direction) * kLookDistance;
}

void PlayerWeaponLook::onStart() {
    // The rest pose the beam look turns back to (its world Euler angles).
    if (anvil::Transform* t = _objectToRotate.get()) *_defaultPosition = t->eulerAngles();
}

void PlayerWeaponLook::onUpdate() {
    anvil::Transform* target = _objectToRotate.get();
    if (!target) return;
    const anvil::Input& input = engine().input();
    if (_projectileLooking && input.primaryWentDown()) {
        const anvil::Vec3 look = GetLookPosition();
        anvil::tween::killAll(transform());
        anvil::tween::lookAt(*target, look, 0.5f);
    }
    if (_beamLooking) {
        if (input.primaryHeld() || input.primaryWentDown()) {
            const anvil::Vec3 look = GetLookPosition();
            anvil::tween::killAll(*target);
            *_direction = look - target->position();
            if (glm::length(*_direction) > 1e-6f) {
                *_rotation = anvil::math::lookRotation(glm::normalize(*_direction), anvil::Vec3(0, 1, 0));
                target->setRotation(*_rotation);
            }
        }
        if (input.primaryWentUp()) anvil::tween::rotate(*target, *_defaultPosition, 0.5f);
    }
}

}  // namespace Player
