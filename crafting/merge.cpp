#include "crafting/merge.h"

#include <algorithm>
#include <utility>

#include "crafting/craft_storage.h"
#include "crafting/crafting_settings.h"
#include "crafting/gem_rotator.h"
#include "crafting/internal/delayed.h"
#include "crafting/material_views.h"
#include "engine/core/engine.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "framework/log/a.h"
#include "ui/sound.h"

namespace Korvel::FpsEngine::ECS {

namespace {
constexpr float kStartDelay = 0.25f;
constexpr float kShakeTime = 0.5f;
constexpr float kMoveTime = 0.25f;
constexpr float kScaleDownTime = 0.25f;
constexpr float kCompleteDelay = 0.45f;
constexpr float kVfxLife = 1.0f;
}  // namespace

// --- MergeController -----------------------------------------------------------------------

CraftResultSaver* MergeController::CraftingStageSaver() const {
    return _saver->get();
}

void MergeController::CraftingStageSaver(CraftResultSaver* aSaver) {
    _saver = anvil::Ref<CraftResultSaver>(aSaver);
}

void MergeController::onCreate() {
    _selectController = anvil::Ref<SelectMaterialController>(getComponent<SelectMaterialController>());
}

void MergeController::onEnable() {
    if (SelectMaterialController* select = _selectController->get())
        _subscriptions->push_back(select->AllCraftingMaterialChosen->subscribe(
            this, &MergeController::CompareChosenMaterialsWithRecipe));
}

void MergeController::onDisable() {
    _subscriptions->clear();
}

CraftRecipe* MergeController::FindMatch(const std::vector<std::int32_t>& aChosen) const {
    CraftingSettings* settings = _settings.get();
    if (!settings) return nullptr;
    // Hits per recipe id, in the order each id is first hit; a recipe matches with two or more.
    std::vector<std::pair<std::int32_t, int>> groups;
    for (std::int32_t id : aChosen)
        for (CraftRecipe* recipe : settings->GetRecipesByMaterialId(id)) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == recipe->Id(); });
            if (it == groups.end())
                groups.emplace_back(recipe->Id(), 1);
            else
                ++it->second;
        }
    for (const auto& [id, hits] : groups)
        if (hits > 1) return settings->GetRecipeById(id);
    return nullptr;
}

void MergeController::CompareChosenMaterialsWithRecipe(ChosenIds aChosenMaterials) {
    CraftRecipe* winner = aChosenMaterials ? FindMatch(*aChosenMaterials) : nullptr;
    MergeView* view = _view.get();
    if (winner) {
        A::Verbose("Weapon created: " + winner->Name(), "MergeController");
        if (view) view->ApplyGreenVFX();
        OnWeaponCreated->invoke(winner);
        CraftingStageComplete->invoke();
        if (CraftResultSaver* saver = _saver->get())
            saver->SaveCraftResult(winner->Result());
        else
            A::Warning("No crafting-stage saver: the weapon is not stored for the level.", "MergeController");
        return;
    }
    A::Log(kNoMatchMessage);
    if (view) view->ApplyRedVFX();
    WeaponFails->invoke();
}

// --- MergeView -----------------------------------------------------------------------------

void MergeView::onEnable() {
    if (SelectMaterialController* select = _selectMaterialController.get())
        _subscriptions->push_back(
            select->AllCraftingMaterialChosen->subscribe(this, &MergeView::StartAnimation));
}

void MergeView::onDisable() {
    _subscriptions->clear();
}

void MergeView::ApplyGreenVFX() {
    _currentVFX = _greenMergeVFX.get();
    _isWeaponCreated = true;
}

void MergeView::ApplyRedVFX() {
    _currentVFX = _redMergeVFX.get();
    _isWeaponCreated = false;
}

void MergeView::StartAnimation(ChosenIds aStoredItems) {
    if (!aStoredItems) return;
    detail::CallLater(this, kStartDelay,
                      [ids = std::move(aStoredItems)](MergeView& self) { self.RunChains(*ids); });
}

void MergeView::RunChains(const std::vector<std::int32_t>& aIds) {
    MergeAnimationStarts->invoke();
    SelectedMaterialView* selected = _selectedMaterialView.get();
    if (!selected) return;
    for (std::int32_t id : aIds) {
        anvil::GameObject* model = selected->ItemOnPanel(id);
        if (!model) continue;
        if (auto* rotator = model->getComponent<Korvel::GemRotator>()) rotator->setEnabled(false);
        ShakeObjects(*model);
    }
}

void MergeView::ShakeObjects(anvil::GameObject& aModel) {
    anvil::Transform& t = aModel.transform();
    const anvil::Vec3 target = _movePoint ? _movePoint->position() : t.position();
    anvil::Ref<MergeView> self(this);
    anvil::Ref<anvil::GameObject> model(&aModel);
    anvil::Sequence chain = anvil::tween::sequence();
    chain
        .append(anvil::tween::shakeScale(t, kShakeTime, {0.5f, 1.0f, 0.5f},
                                         {.vibrato = 10, .randomness = 90, .fadeOut = true})
                    .setEase(anvil::Ease::InOutBounce))
        .append(anvil::tween::move(t, target, kMoveTime))
        .appendCallback([self, model] {
            MergeView* view = self.get();
            anvil::GameObject* m = model.get();
            if (!view || !m) return;
            view->ScaleDown(*m);
            view->CreateVFX();
        });
    chain.setTarget(t);
}

void MergeView::ScaleDown(anvil::GameObject& aModel) {
    anvil::Ref<MergeView> self(this);
    anvil::tween::scale(aModel.transform(), anvil::Vec3(0.0f), kScaleDownTime).onComplete([self] {
        if (MergeView* view = self.get())
            detail::CallLater(view, kCompleteDelay,
                              [](MergeView& v) { v.MergeAnimationComplete->invoke(*v._isWeaponCreated); });
    });
}

void MergeView::CreateVFX() {
    // Each merged model calls this in the same frame; the sound's minimum interval keeps it one.
    Sound::PlayAt(*_isWeaponCreated ? Sfx::MergeMatch : Sfx::MergeMiss, transform().position());
    anvil::GameObject* prefab = _currentVFX.get();
    if (!prefab) return;
    anvil::GameObject& vfx = engine().instantiate(*prefab, &transform());
    vfx.transform().setPosition(_movePoint ? _movePoint->position() : transform().position());
    engine().destroy(vfx, kVfxLife);
}

void MergeController::reflect(anvil::TypeBuilder<MergeController>& t) {
    t.field("_settings", &MergeController::_settings);
    t.field("_view", &MergeController::_view);
}

void MergeView::reflect(anvil::TypeBuilder<MergeView>& t) {
    t.field("_selectMaterialController", &MergeView::_selectMaterialController);
    t.field("_selectedMaterialView", &MergeView::_selectedMaterialView);
    t.field("_movePoint", &MergeView::_movePoint);
    t.field("_greenMergeVFX", &MergeView::_greenMergeVFX);
    t.field("_redMergeVFX", &MergeView::_redMergeVFX);
}

}  // namespace Korvel::FpsEngine::ECS
