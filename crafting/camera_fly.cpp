#include "crafting/camera_fly.h"

#include "crafting/created_weapon.h"
#include "engine/tween/transform_tweens.h"

namespace Korvel::FpsEngine::ECS {

void CameraFly::onEnable() {
    if (CreatedWeaponView* view = _createdWeaponView.get())
        _subscriptions->push_back(view->WeaponCreateAnimationComplete->subscribe(this, &CameraFly::Fly));
}

void CameraFly::onDisable() {
    _subscriptions->clear();
}

void CameraFly::Fly() {
    if (anvil::Transform* point = _cameraPoint.get())
        anvil::tween::move(transform(), point->position(), kFlightTime);
}

void CameraFly::reflect(anvil::TypeBuilder<CameraFly>& t) {
    t.field("_createdWeaponView", &CameraFly::_createdWeaponView);
    t.field("_cameraPoint", &CameraFly::_cameraPoint);
}

}  // namespace Korvel::FpsEngine::ECS
