// CameraFly: once the crafted weapon has been presented, the station camera flies to its spot.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"

namespace Korvel::FpsEngine::ECS {

class CreatedWeaponView;

class CameraFly : public anvil::Component {
    ANVIL_COMPONENT(CameraFly)
public:
    static constexpr float kFlightTime = 1.0f;

    static void reflect(anvil::TypeBuilder<CameraFly>& t);
    anvil::Ref<CreatedWeaponView> _createdWeaponView;
    anvil::Ref<anvil::Transform> _cameraPoint;

    void Fly();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

}  // namespace Korvel::FpsEngine::ECS
