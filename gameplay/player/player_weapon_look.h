// PlayerWeaponLook: on the weapon instance. Supplies the aim point of every shot and turns a part
// of the weapon or hand toward the pointer: a short turn on each press (projectile weapons) and/or
// following the pointer while it is held (the beam weapon). Not limited to the level state.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace Player {

class PlayerWeaponLook : public anvil::Component {
    ANVIL_COMPONENT(PlayerWeaponLook)
public:
    static void reflect(anvil::TypeBuilder<PlayerWeaponLook>& t) {
        t.field("_objectToRotate", &PlayerWeaponLook::_objectToRotate);
        t.field("_projectileLooking", &PlayerWeaponLook::_projectileLooking);
        t.field("_beamLooking", &PlayerWeaponLook::_beamLooking);
    }
    static constexpr float kLookDistance = 10;

    anvil::Ref<anvil::Transform> _objectToRotate;
    bool _projectileLooking = false;
    bool _beamLooking = false;

    // 10 units from the main camera along the ray through the pointer's screen position (without a
    // camera: 10 units ahead of this object).
    anvil::Vec3 GetLookPosition() const;
    anvil::Vec3 LastDirection() const { return *_direction; }

protected:
    void onStart() override;
    void onUpdate() override;

private:
    anvil::Transient<anvil::Vec3> _direction;
    anvil::Transient<anvil::Quat> _rotation;
    anvil::Transient<anvil::Vec3> _defaultPosition;  // rest world Euler angles of _objectToRotate
};

}  // namespace Player
