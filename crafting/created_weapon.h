// After a match: the station reveals the weapon it made (its model pops up over a particle
// effect, its name types in); in the level, WeaponReceiver puts the stored weapon in the hand.
// The hand-off between the two is crafting/proceed_level_load.h.
#pragma once

#include <string>

#include "crafting/craft_item.h"
#include "crafting/resettable.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"

namespace anvil {
class ParticleSystem;
class TextMesh;
}  // namespace anvil

namespace Core {
class GameStateHandler;
}

namespace Korvel::FpsEngine::ECS {

class LocalStorage;
class MergeController;
class MergeView;

class CreatedWeaponView : public anvil::Component {
    ANVIL_COMPONENT(CreatedWeaponView)
public:
    static constexpr float kRevealDelay = 1.5f;

    static void reflect(anvil::TypeBuilder<CreatedWeaponView>& t);

    anvil::Ref<MergeController> _mergeController;
    anvil::Ref<MergeView> _mergeView;
    anvil::Ref<anvil::ParticleSystem> _particlePrefab;

    anvil::Transient<anvil::OwnedEvent<CreatedWeaponView>> WeaponCreateAnimationComplete;

    void CacheOnWeapon(CraftRecipe* aWeaponRecipe);
    void ShowWeapon(bool aIsSuccess);
    anvil::GameObject* CreatedWeapon() const { return _instance->get(); }
    bool IsCreated() const { return *_isCreated; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    void Reveal();

    anvil::Transient<anvil::GameObject*> _weaponToCreate;
    anvil::Transient<bool> _isCreated;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _instance;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

class TextChangerOnWeaponCreate : public anvil::Component, public Interfaces::IResettable {
    ANVIL_COMPONENT(TextChangerOnWeaponCreate)
public:
    static void reflect(anvil::TypeBuilder<TextChangerOnWeaponCreate>& t);

    anvil::Ref<anvil::TextMesh> _meshPro;
    anvil::Ref<MergeController> _mergeController;
    anvil::Ref<CreatedWeaponView> _createdWeaponView;
    std::string _defaultTitle = "Create Weapon";
    // The forged weapon's name: a light red, which keeps 4.5:1 against the station's purple board
    // (pure red there is 2.24:1).
    anvil::Color _nameColor{1.0f, 0.72f, 0.72f, 1.0f};

    void CacheWeaponName(CraftRecipe* aRecipe);
    void ShowWeaponName();
    void ChangeColor();
    void ChangeSize();
    void Reset() override;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    anvil::Transient<std::string> _weaponName;
    anvil::Transient<anvil::Subscriptions> _subscriptions;
};

// In the level, under the player's right hand: spawns the stored weapon when first active.
class WeaponReceiver : public anvil::Component {
    ANVIL_COMPONENT(WeaponReceiver)
public:
    static void reflect(anvil::TypeBuilder<WeaponReceiver>& t);

    anvil::Ref<LocalStorage> _localStorage;
    anvil::Ref<Core::GameStateHandler> _gameState;
    // Where the weapon is held: a bone of the animated hand, so the weapon moves with it; empty:
    // this object.
    anvil::Ref<anvil::Transform> _grip;

    void SpawnWeapon();
    anvil::GameObject* SpawnedWeapon() const { return _spawned->get(); }

protected:
    void onStart() override;

private:
    anvil::Transient<anvil::GameObject*> _weapon;
    anvil::Transient<anvil::Ref<anvil::GameObject>> _spawned;
};

}  // namespace Korvel::FpsEngine::ECS
