#include "crafting/weapon_unlock_controller.h"

#include <algorithm>
#include <exception>
#include <map>

#include "engine/content/preferences.h"
#include "engine/core/game_object.h"
#include "framework/log/a.h"
#include "framework/prefs/save_box.h"
#include "gameplay/interfaces/level_screens.h"

namespace WeaponUnlock {

namespace {
void writeRecord(const Korvel::SaveBox& aBox) {
    // A refused write is reported; the old record stays whole on disk and the level goes on.
    try {
        if (anvil::PreferencesStore::currentOrNull()) Korvel::SaveBoxLoader::Write(aBox);
    } catch (const std::exception& e) {
        A::Error(std::string("The unlock progress was not written: ") + e.what(), "WeaponUnlockController");
    }
}
}  // namespace

using Korvel::FpsEngine::ECS::CraftResult;

void WeaponUnlockController::onEnable() {
    if (auto* b = _closeButton.get(); b && !_closeSubscribed.get()) {
        b->EventClick.add(this, &WeaponUnlockController::HideView);
        _closeSubscribed = true;
    }
}

void WeaponUnlockController::onDisable() {
    if (auto* b = _closeButton.get(); b && _closeSubscribed.get())
        b->EventClick.remove(this, &WeaponUnlockController::HideView);
    _closeSubscribed = false;
}

void WeaponUnlockController::UnlockWeapon() {
    _weapon = _localStorage ? _localStorage->CurrentWeaponToUnlock() : nullptr;
    CraftResult* weapon = _weapon.get();
    if (!weapon || !_view) {
        ViewHided->invoke();
        return;
    }
    _view->SetWeaponIcon(weapon->IconForUnlock(), weapon->Name());
    AddPointsToProgress();
}

void WeaponUnlockController::AddPointsToProgress() {
    CraftResult* weapon = _weapon.get();
    Korvel::SaveBox box;
    if (anvil::PreferencesStore::currentOrNull()) Korvel::SaveBoxLoader::Load(box);
    _view->gameObject().setActive(true);
    const int started = weapon->UnlockProgress();
    _view->DisplayProgess(started, started + _unlockingPoints);
    const int progress = started + _unlockingPoints;
    weapon->UnlockProgress(progress);
    box.progressOnLockedWeaponInProgress = progress;
    if (progress >= 100) {
        const std::int32_t id = weapon->Id();
        if (auto it = std::find(box.lockedWeapons.begin(), box.lockedWeapons.end(), id);
            it != box.lockedWeapons.end())
            box.lockedWeapons.erase(it);
        box.unlockedWeapons.push_back(id);
        weapon->UnlockProgress(0);
        box.lockedWeaponIdInProgress = -1;
        box.progressOnLockedWeaponInProgress = 0;  // points above 100 are not carried over
    }
    writeRecord(box);
}

void WeaponUnlockController::HideView() {
    if (auto* v = _view.get()) v->gameObject().setActive(false);
    ViewHided->invoke();
}

void InstallLevelUnlockCalls() {
    // One subscription per (panel, owner): the level logic subscribes while it is enabled.
    static std::map<std::pair<const void*, const void*>,
                    std::pair<anvil::Ref<WeaponUnlockController>, unsigned>>
        tokens;
    Core::LevelScreenCalls& calls = Core::LevelScreens::Calls();
    calls.subscribeViewHided = [](anvil::GameObject& aPanel, const void* aOwner,
                                  std::function<void()> aViewHided) {
        auto* c = aPanel.getComponent<WeaponUnlockController>();
        if (!c) return;
        const auto key = std::make_pair(static_cast<const void*>(&aPanel), aOwner);
        if (auto it = tokens.find(key); it != tokens.end()) {
            if (auto* old = it->second.first.get()) old->ViewHided->remove(it->second.second);
            tokens.erase(it);
        }
        tokens[key] = {anvil::Ref<WeaponUnlockController>(c), c->ViewHided->add(std::move(aViewHided))};
    };
    calls.unsubscribeViewHided = [](anvil::GameObject& aPanel, const void* aOwner) {
        const auto key = std::make_pair(static_cast<const void*>(&aPanel), aOwner);
        auto it = tokens.find(key);
        if (it == tokens.end()) return;
        if (auto* c = it->second.first.get()) c->ViewHided->remove(it->second.second);
        tokens.erase(it);
    };
    calls.unlockWeapon = [](anvil::GameObject& aPanel) {
        auto* c = aPanel.getComponent<WeaponUnlockController>();
        if (!c) return false;
        c->UnlockWeapon();
        return true;
    };
}

}  // namespace WeaponUnlock
