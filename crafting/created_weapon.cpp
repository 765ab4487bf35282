#include "crafting/created_weapon.h"

#include "crafting/craft_storage.h"
#include "crafting/internal/delayed.h"
#include "crafting/merge.h"
#include "engine/anim/particle_system.h"
#include "engine/core/engine.h"
#include "engine/render/text_mesh.h"
#include "engine/tween/render_tweens.h"
#include "engine/tween/transform_tweens.h"
#include "framework/log/a.h"
#include "gameplay/weapons/base_weapon.h"

namespace Korvel::FpsEngine::ECS {

// --- CreatedWeaponView ---------------------------------------------------------------------

void CreatedWeaponView::onEnable() {
    if (MergeController* merge = _mergeController.get())
        _subscriptions->push_back(merge->OnWeaponCreated->subscribe(this, &CreatedWeaponView::CacheOnWeapon));
    if (MergeView* view = _mergeView.get())
        _subscriptions->push_back(
            view->MergeAnimationComplete->subscribe(this, &CreatedWeaponView::ShowWeapon));
}

void CreatedWeaponView::onDisable() {
    _subscriptions->clear();
}

void CreatedWeaponView::CacheOnWeapon(CraftRecipe* aWeaponRecipe) {
    _weaponToCreate = aWeaponRecipe ? aWeaponRecipe->PrefabForView() : nullptr;
}

void CreatedWeaponView::ShowWeapon(bool aIsSuccess) {
    if (!aIsSuccess || *_isCreated) return;
    _isCreated = true;
    if (anvil::ParticleSystem* particles = _particlePrefab.get()) particles->play();
    detail::CallLater(this, kRevealDelay, [](CreatedWeaponView& self) { self.Reveal(); });
}

void CreatedWeaponView::Reveal() {
    if (anvil::ParticleSystem* particles = _particlePrefab.get()) particles->stop();
    anvil::GameObject* prefab = _weaponToCreate.get();
    if (!prefab) {
        // A recipe without a display model: the stage still completes.
        WeaponCreateAnimationComplete->invoke();
        return;
    }
    anvil::GameObject& instance = engine().instantiate(*prefab, &transform());
    instance.transform().setLocalPosition(anvil::Vec3(0.0f));
    _instance = anvil::Ref<anvil::GameObject>(&instance);
    anvil::Ref<CreatedWeaponView> self(this);
    anvil::Transform* t = &instance.transform();
    anvil::tween::punchScale(*t, anvil::Vec3(1.0f), 0.25f, 10, 1.0f).onComplete([self, t] {
        CreatedWeaponView* view = self.get();
        if (!view) return;
        anvil::tween::scale(*t, anvil::Vec3(1.2f), 0.25f);
        view->WeaponCreateAnimationComplete->invoke();
    });
}

// --- TextChangerOnWeaponCreate -------------------------------------------------------------

void TextChangerOnWeaponCreate::onEnable() {
    if (MergeController* merge = _mergeController.get())
        _subscriptions->push_back(
            merge->OnWeaponCreated->subscribe(this, &TextChangerOnWeaponCreate::CacheWeaponName));
    if (CreatedWeaponView* view = _createdWeaponView.get())
        _subscriptions->push_back(
            view->WeaponCreateAnimationComplete->subscribe(this, &TextChangerOnWeaponCreate::ShowWeaponName));
}

void TextChangerOnWeaponCreate::onDisable() {
    _subscriptions->clear();
}

void TextChangerOnWeaponCreate::CacheWeaponName(CraftRecipe* aRecipe) {
    _weaponName = aRecipe ? aRecipe->Name() : "";
}

void TextChangerOnWeaponCreate::ShowWeaponName() {
    anvil::TextMesh* text = _meshPro.get();
    if (!text) return;
    // The name types in from an empty line, letter by letter: scrambled letters or the rest of the
    // old title in the unrevealed places read as a garbled name ("KraQPA RQE").
    text->setText("");
    anvil::tween::typeText(*text, *_weaponName, 1.0f, {.richText = true, .scramble = false});
    ChangeColor();
    ChangeSize();
}

void TextChangerOnWeaponCreate::ChangeColor() {
    if (anvil::TextMesh* text = _meshPro.get()) anvil::tween::color(*text, _nameColor, 0.1f);
}

void TextChangerOnWeaponCreate::ChangeSize() {
    if (anvil::TextMesh* text = _meshPro.get()) anvil::tween::fontSize(*text, 2.1f, 0.5f);
}

void TextChangerOnWeaponCreate::Reset() {
    if (anvil::TextMesh* text = _meshPro.get()) text->setText(_defaultTitle);
}

// --- WeaponReceiver ------------------------------------------------------------------------

void WeaponReceiver::onStart() {
    LocalStorage* storage = _localStorage.get();
    _weapon = storage ? storage->GetItemForLevel() : nullptr;
    SpawnWeapon();
}

void WeaponReceiver::SpawnWeapon() {
    anvil::GameObject* weapon = _weapon.get();
    if (!weapon) {
        A::Warning("No playable weapon for the stored id; the hand stays empty.", "WeaponReceiver");
        return;
    }
    anvil::Transform* holder = _grip ? _grip.get() : &transform();
    anvil::GameObject& instance = engine().instantiate(*weapon, holder);
    _spawned = anvil::Ref<anvil::GameObject>(&instance);
    if (auto* base = instance.getComponent<Weapons::Base::BaseWeapon>()) base->Init(_gameState.get());
    instance.transform().setLocalPosition(anvil::Vec3(0.0f));
    A::Verbose("Weapon in hand: " + instance.name(), "WeaponReceiver");
}

void CreatedWeaponView::reflect(anvil::TypeBuilder<CreatedWeaponView>& t) {
    t.field("_mergeController", &CreatedWeaponView::_mergeController);
    t.field("_mergeView", &CreatedWeaponView::_mergeView);
    t.field("_particlePrefab", &CreatedWeaponView::_particlePrefab);
}

void TextChangerOnWeaponCreate::reflect(anvil::TypeBuilder<TextChangerOnWeaponCreate>& t) {
    t.field("_meshPro", &TextChangerOnWeaponCreate::_meshPro);
    t.field("_mergeController", &TextChangerOnWeaponCreate::_mergeController);
    t.field("_createdWeaponView", &TextChangerOnWeaponCreate::_createdWeaponView);
    t.field("_defaultTitle", &TextChangerOnWeaponCreate::_defaultTitle);
    t.field("_nameColor", &TextChangerOnWeaponCreate::_nameColor);
}

void WeaponReceiver::reflect(anvil::TypeBuilder<WeaponReceiver>& t) {
    t.field("_localStorage", &WeaponReceiver::_localStorage);
    t.field("_gameState", &WeaponReceiver::_gameState);
    t.field("_grip", &WeaponReceiver::_grip);
}

}  // namespace Korvel::FpsEngine::ECS
