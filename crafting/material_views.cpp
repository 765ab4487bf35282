#include "crafting/material_views.h"

#include <algorithm>
#include <set>

#include "crafting/crafting_settings.h"
#include "crafting/gem_rotator.h"
#include "crafting/internal/delayed.h"
#include "crafting/material_panels.h"
#include "engine/core/engine.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"
#include "engine/tween/render_tweens.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "framework/log/a.h"

namespace Korvel::FpsEngine::ECS {

namespace {
constexpr float kGreyRestoreDelay = 0.25f;
constexpr float kContainerOffDelay = 0.25f;
}  // namespace

// --- Panel views ---------------------------------------------------------------------------

namespace {
// The containers grouped by panel (their parent), in storage order.
std::vector<std::vector<anvil::Transform*>> ByPanel(const std::vector<anvil::Transform*>& aContainers) {
    std::vector<std::vector<anvil::Transform*>> panels;
    for (anvil::Transform* c : aContainers) {
        auto it = std::find_if(panels.begin(), panels.end(),
                               [&](const auto& p) { return p.front()->parent() == c->parent(); });
        if (it == panels.end())
            panels.push_back({c});
        else
            it->push_back(c);
    }
    return panels;
}
}  // namespace

std::vector<anvil::Transform*> BaseMaterialPanelView::LayOut(
    const std::vector<anvil::Transform*>& aContainers, std::size_t aMaterials) {
    if (aMaterials >= aContainers.size()) return aContainers;
    // Fewer materials than containers (two offered recipes share one): share them out over the
    // panels as evenly as the panels allow, hide the containers left over and close each panel's
    // row up around its middle, so the station shows no empty container.
    const auto panels = ByPanel(aContainers);
    std::vector<std::size_t> counts(panels.size(), 0);
    for (std::size_t placed = 0; placed < aMaterials;)
        for (std::size_t p = 0; p < panels.size() && placed < aMaterials; ++p)
            if (counts[p] < panels[p].size()) {
                ++counts[p];
                ++placed;
            }
    std::vector<anvil::Transform*> used;
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const auto& row = panels[p];
        const std::size_t k = counts[p];
        if (row.size() > 1 && k > 0 && k < row.size()) {
            const anvil::Vec3 first = row.front()->localPosition(), last = row.back()->localPosition();
            const anvil::Vec3 middle = (first + last) * 0.5f;
            const anvil::Vec3 step = (last - first) / static_cast<float>(row.size() - 1);
            for (std::size_t j = 0; j < k; ++j)
                row[j]->setLocalPosition(middle +
                                         step * (static_cast<float>(j) - (static_cast<float>(k) - 1) * 0.5f));
        }
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j < k)
                used.push_back(row[j]);
            else
                row[j]->gameObject().setActive(false);
        }
    }
    return used;
}

void BaseMaterialPanelView::Place(const std::vector<CraftingMaterial*>& aMaterials,
                                  bool aKeepTemplatePosition) {
    MaterialPanelsController* panels = _materialPanels.get();
    if (!panels) return;
    _itemContainers = panels->GetContainersTransform();
    std::size_t shown = 0;
    for (CraftingMaterial* m : aMaterials) shown += m->PrefabForView() ? 1 : 0;
    const std::vector<anvil::Transform*> containers = LayOut(*_itemContainers, shown);
    std::size_t slot = 0;
    for (CraftingMaterial* material : aMaterials) {
        if (slot >= containers.size()) break;
        anvil::GameObject* prefab = material->PrefabForView();
        if (!prefab) {
            A::Warning("The material \"" + material->Name() + "\" has no model and is not offered.",
                       "MaterialPanelView");
            continue;
        }
        anvil::Transform* container = containers[slot++];
        anvil::GameObject& item = engine().instantiate(*prefab, container);
        const anvil::Vec3 base =
            aKeepTemplatePosition ? prefab->transform().localPosition() : anvil::Vec3(0.0f);
        item.transform().setLocalPosition(base + _spawnOffset);
        if (auto* storage = container->gameObject().getComponent<CraftingMaterialStorage>()) {
            storage->SetCraftingMaterial(material);
            storage->SpawnedItem(&item);
        }
    }
}

namespace {
std::vector<CraftingMaterial*> OfferedMaterials(const CraftingSettings& aSettings, bool aUnique) {
    std::vector<CraftingMaterial*> out;
    for (CraftRecipe* recipe : aSettings.GetActiveRecipes())
        for (const auto& m : recipe->CraftingMaterials()) {
            CraftingMaterial* material = m.get();
            if (!material) continue;
            if (aUnique && std::any_of(out.begin(), out.end(),
                                       [&](const CraftingMaterial* k) { return k->Id() == material->Id(); }))
                continue;
            out.push_back(material);
        }
    return out;
}
}  // namespace

void MaterialPanelsAllItemsView::PlaceCraftingMaterialView() {
    if (CraftingSettings* settings = _settings.get()) Place(OfferedMaterials(*settings, false), true);
}

void MaterialPanelsUniqueItemsView::PlaceCraftingMaterialView() {
    CraftingSettings* settings = _settings.get();
    if (!settings) return;
    _allElements = OfferedMaterials(*settings, false);
    _elementsToPlace = OfferedMaterials(*settings, true);
    Place(*_elementsToPlace, false);
}

// --- SelectedMaterialView ------------------------------------------------------------------

void SelectedMaterialView::onEnable() {
    if (MaterialPanelsController* panels = _materialPanels.get()) {
        _subscriptions->push_back(
            panels->CraftingMaterialChosen->subscribe(this, &SelectedMaterialView::PlaceMaterialOnPanels));
        _subscriptions->push_back(panels->CraftingMaterialDeselected->subscribe(
            this, &SelectedMaterialView::RemoveMaterialFromPanels));
    }
}

void SelectedMaterialView::onDisable() {
    _subscriptions->clear();
}

anvil::GameObject* SelectedMaterialView::ItemOnPanel(std::int32_t aId) const {
    auto it = _itemsOnPanels->find(aId);
    return it == _itemsOnPanels->end() ? nullptr : it->second.get();
}

void SelectedMaterialView::PlaceMaterialOnPanels(CraftingMaterial* aMaterial) {
    if (!aMaterial) return;
    const std::size_t slot = _itemsOnPanels->size();
    // A tap that arrives while every slot is full, or a second model for one id: the panel shows
    // one model per id and as many as it has slots.
    if (slot >= _panels.size() || !_panels[slot] || _itemsOnPanels->count(aMaterial->Id())) return;
    anvil::GameObject* prefab = aMaterial->PrefabForView();
    if (!prefab) return;
    AnimationStarts->invoke();
    anvil::GameObject& item = engine().instantiate(*prefab, _panels[slot].get());
    (*_itemsOnPanels)[aMaterial->Id()] = anvil::Ref<anvil::GameObject>(&item);
    item.transform().setLocalPosition(anvil::Vec3(0.0f));
    item.transform().setLocalScale(anvil::Vec3(0.0f));
    anvil::Vec3 size = _maxScale;
    if (auto* materialSize = item.getComponent<MaterialSize>()) {
        size = materialSize->SizeOnSelectedPanel();
        if (auto* rotator = item.getComponent<Korvel::GemRotator>())
            rotator->levitation.offset = materialSize->OffsetY();
    }
    ShowPopupAnimation(item, size);
}

void SelectedMaterialView::ShowPopupAnimation(anvil::GameObject& aItem, anvil::Vec3 aSize) {
    anvil::Ref<SelectedMaterialView> self(this);
    anvil::tween::scale(aItem.transform(), aSize, _scaleSpeed).setEase(_showEasing).onComplete([self] {
        if (SelectedMaterialView* view = self.get()) {
            view->AnimationEnds->invoke();
            view->OnMaterialSelected->invoke();
        }
    });
}

void SelectedMaterialView::RemoveMaterialFromPanels(CraftingMaterial* aMaterial) {
    if (!aMaterial) return;
    const std::int32_t id = aMaterial->Id();
    anvil::GameObject* item = ItemOnPanel(id);
    if (!item) return;
    AnimationStarts->invoke();
    anvil::Ref<SelectedMaterialView> self(this);
    anvil::Ref<anvil::GameObject> model(item);
    anvil::tween::scale(item->transform(), anvil::Vec3(0.0f), _scaleSpeed)
        .setEase(anvil::Ease::OutQuad)
        .onComplete([self, model, id] {
            SelectedMaterialView* view = self.get();
            if (!view) return;
            if (anvil::GameObject* m = model.get()) view->engine().destroy(*m);
            auto it = view->_itemsOnPanels->find(id);
            if (it != view->_itemsOnPanels->end() && it->second.get() == model.get())
                view->_itemsOnPanels->erase(it);
            view->AnimationEnds->invoke();
            view->OnMaterialDeselected->invoke();
        });
}

void SelectedMaterialView::Reset() {
    for (auto& [id, model] : *_itemsOnPanels)
        if (anvil::GameObject* m = model.get()) engine().destroy(*m);
    _itemsOnPanels->clear();
}

// --- UnselectedMaterialChangeView ----------------------------------------------------------

void UnselectedMaterialChangeView::onEnable() {
    if (MaterialPanelsController* panels = _materialPanels.get())
        _subscriptions->push_back(panels->CraftingMaterialChosen->subscribe(
            this, &UnselectedMaterialChangeView::FindAllNonRelatedMaterials));
    if (SelectedMaterialView* view = _selectedView.get())
        _subscriptions->push_back(
            view->OnMaterialDeselected->subscribe(this, &UnselectedMaterialChangeView::Reset));
}

void UnselectedMaterialChangeView::onDisable() {
    _subscriptions->clear();
}

void UnselectedMaterialChangeView::FindAllNonRelatedMaterials(CraftingMaterial* aMaterial) {
    CraftingSettings* settings = _settings.get();
    if (!aMaterial || !settings) return;
    // A pick within the restore delay of a cancel starts a new selection: the old grey looks come
    // back now, and the pending restore must not undo the greying this pick is about to do.
    if (*_restorePending) {
        _generation = *_generation + 1;
        Restore();
    }
    ChangeMaterialColorToDisabled(aMaterial->Id());
    std::set<std::int32_t> related{aMaterial->Id()};
    for (CraftRecipe* recipe : settings->GetRecipesByMaterialId(aMaterial->Id()))
        for (const auto& m : recipe->CraftingMaterials())
            if (m) related.insert(m->Id());
    std::vector<std::int32_t> done;
    for (CraftRecipe* recipe : settings->GetActiveRecipes())
        for (const auto& m : recipe->CraftingMaterials()) {
            if (!m) continue;
            const std::int32_t id = m->Id();
            if (related.count(id) || std::find(done.begin(), done.end(), id) != done.end()) continue;
            done.push_back(id);
            ChangeMaterialColorToDisabled(id);
            DisableCollidersOnInselected(id);
        }
}

void UnselectedMaterialChangeView::Grey(anvil::Renderer& aRenderer, Remembered& aInto) {
    anvil::MaterialPtr grey = _disabledMaterial.shared();
    if (!grey) return;
    const bool known =
        std::any_of(aInto.begin(), aInto.end(), [&](const auto& e) { return e.first.get() == &aRenderer; });
    if (!known) aInto.emplace_back(anvil::Ref<anvil::Renderer>(&aRenderer), aRenderer.sharedMaterial());
    aRenderer.setSharedMaterial(grey);
}

void UnselectedMaterialChangeView::ChangeMaterialColorToDisabled(std::int32_t aId) {
    MaterialPanelsController* panels = _materialPanels.get();
    anvil::GameObject* model = panels ? panels->GetSpawnedPrefab(aId) : nullptr;
    if (!model) return;
    // The whole model goes grey (its parts and its particles), so a greyed gem reads as one piece.
    for (auto* mesh : model->getComponentsInChildren<anvil::MeshRenderer>(true))
        Grey(*mesh, *_defaultMeshMaterials);
    for (auto* particles : model->getComponentsInChildren<anvil::ParticleRenderer>(true))
        Grey(*particles, *_defaultParticleMaterials);
}

bool UnselectedMaterialChangeView::IsGreyed(std::int32_t aId) const {
    MaterialPanelsController* panels = _materialPanels.get();
    anvil::GameObject* model = panels ? panels->GetSpawnedPrefab(aId) : nullptr;
    if (!model) return false;
    auto* mesh = model->getComponentInChildren<anvil::MeshRenderer>(true);
    return mesh && _disabledMaterial && mesh->sharedMaterial() == _disabledMaterial.shared();
}

void UnselectedMaterialChangeView::DisableCollidersOnInselected(std::int32_t aId) {
    const std::uint32_t generation = *_generation;
    detail::CallLater(this, kContainerOffDelay, [aId, generation](UnselectedMaterialChangeView& self) {
        if (*self._generation != generation) return;  // the selection was reset meanwhile
        if (MaterialPanelsController* panels = self._materialPanels.get()) panels->HoldContainerOff(aId);
    });
}

void UnselectedMaterialChangeView::Reset() {
    _generation = *_generation + 1;
    _restorePending = true;
    const std::uint32_t generation = *_generation;
    detail::CallLater(this, kGreyRestoreDelay, [generation](UnselectedMaterialChangeView& self) {
        if (*self._generation == generation) self.Restore();
    });
}

void UnselectedMaterialChangeView::Restore() {
    _restorePending = false;
    for (auto& [renderer, material] : *_defaultMeshMaterials)
        if (anvil::Renderer* r = renderer.get()) r->setSharedMaterial(material);
    for (auto& [renderer, material] : *_defaultParticleMaterials)
        if (anvil::Renderer* r = renderer.get()) r->setSharedMaterial(material);
    _defaultMeshMaterials->clear();
    _defaultParticleMaterials->clear();
}

void BaseMaterialPanelView::reflect(anvil::TypeBuilder<BaseMaterialPanelView>& t) {
    t.field("_settings", &BaseMaterialPanelView::_settings);
    t.field("_materialPanels", &BaseMaterialPanelView::_materialPanels);
    t.field("_spawnOffset", &BaseMaterialPanelView::_spawnOffset);
}

void MaterialPanelsAllItemsView::reflect(anvil::TypeBuilder<MaterialPanelsAllItemsView>& t) {
    t.base<BaseMaterialPanelView>();
}

void MaterialPanelsUniqueItemsView::reflect(anvil::TypeBuilder<MaterialPanelsUniqueItemsView>& t) {
    t.base<BaseMaterialPanelView>();
}

void SelectedMaterialView::reflect(anvil::TypeBuilder<SelectedMaterialView>& t) {
    t.field("_panels", &SelectedMaterialView::_panels);
    t.field("_materialPanels", &SelectedMaterialView::_materialPanels);
    t.field("_maxScale", &SelectedMaterialView::_maxScale);
    t.field("_scaleSpeed", &SelectedMaterialView::_scaleSpeed);
    t.field("_showEasing", &SelectedMaterialView::_showEasing);
}

void UnselectedMaterialChangeView::reflect(anvil::TypeBuilder<UnselectedMaterialChangeView>& t) {
    t.field("_settings", &UnselectedMaterialChangeView::_settings);
    t.field("_selectedView", &UnselectedMaterialChangeView::_selectedView);
    t.field("_materialPanels", &UnselectedMaterialChangeView::_materialPanels);
    t.field("_disabledMaterial", &UnselectedMaterialChangeView::_disabledMaterial);
}

}  // namespace Korvel::FpsEngine::ECS
