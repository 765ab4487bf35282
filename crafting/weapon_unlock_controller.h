// WeaponUnlockController: each completed level adds points towards the locked weapon the player
// is earning (the level's LocalStorage knows which); 100 points unlock it: it moves from the
// locked to the owned weapons in the record and the panel celebrates. ViewHided says the panel is
// done, at once when nothing is being earned. The level logic calls UnlockWeapon at the finish and
// goes on to the debriefing on ViewHided.
#pragma once

#include <cstdint>

#include "crafting/craft_item.h"
#include "crafting/craft_storage.h"
#include "crafting/weapon_unlock_view.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "ui/ui_button_trigger.h"

namespace WeaponUnlock {

class WeaponUnlockController : public anvil::Component {
    ANVIL_COMPONENT(WeaponUnlockController)
public:
    WeaponUnlockController() = default;
    WeaponUnlockController(const WeaponUnlockController&) = default;
    static void reflect(anvil::TypeBuilder<WeaponUnlockController>& t) {
        t.field("_localStorage", &WeaponUnlockController::_localStorage);
        t.field("_view", &WeaponUnlockController::_view);
        t.field("_unlockingPoints", &WeaponUnlockController::_unlockingPoints);
        t.field("_closeButton", &WeaponUnlockController::_closeButton);
    }

    anvil::Transient<anvil::Event<>> ViewHided;

    // Configured.
    anvil::Ref<Korvel::FpsEngine::ECS::LocalStorage> _localStorage;
    anvil::Ref<WeaponUnlockView> _view;
    std::int32_t _unlockingPoints = 100;
    anvil::Ref<Korvel::UIButtonTrigger> _closeButton;  // the panel's closing control

    void UnlockWeapon();
    void HideView();

    Korvel::FpsEngine::ECS::CraftResult* Weapon() const { return _weapon.get(); }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    void AddPointsToProgress();
    anvil::Transient<Korvel::FpsEngine::ECS::CraftResult*> _weapon;
    anvil::Transient<bool> _closeSubscribed;
};

// Installs the level's calls to the unlock panel (gameplay/interfaces/level_screens.h).
void InstallLevelUnlockCalls();

}  // namespace WeaponUnlock
