// The crafting station of the real game, driven through the engine's input as a player drives it:
// presses over the containers' screen positions pick materials, a matching pair forges a weapon
// that the level puts in the player's hand, a miss resets, the selected panel cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "crafting/craft_storage.h"
#include "crafting/created_weapon.h"
#include "crafting/material_views.h"
#include "crafting/merge.h"
#include "crafting/proceed_level_load.h"
#include "crafting/selection_reactions.h"
#include "engine/core/log.h"
#include "engine/render/text_mesh.h"
#include "framework/prefs/save_box.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/weapons/base_weapon.h"
#include "levels/level_manager.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using namespace Korvel::FpsEngine::ECS;
using testing_world::StationWorld;

namespace {

std::int32_t materialOf(const CraftRecipe& aRecipe, std::size_t aIndex) {
    return aRecipe.CraftingMaterials()[aIndex]->Id();
}

// An offered material that shares no recipe of the whole book with aMaterial.
std::int32_t unrelatedTo(const CraftingSettings& aSettings, std::int32_t aMaterial) {
    for (CraftRecipe* recipe : aSettings.GetActiveRecipes())
        for (const auto& m : recipe->CraftingMaterials()) {
            bool related = m->Id() == aMaterial;
            for (CraftRecipe* r : aSettings.GetRecipesByMaterialId(aMaterial))
                for (const auto& n : r->CraftingMaterials()) related = related || n->Id() == m->Id();
            if (!related) return m->Id();
        }
    return 0;
}

std::string titleText(StationWorld& aWorld) {
    auto* title = aWorld.inStation<TextChangerOnWeaponCreate>();
    return title && title->_meshPro ? title->_meshPro->text() : "";
}

std::string hintText(StationWorld& aWorld) {
    auto* hint = aWorld.inStation<TextChangerOnMaterialSelect>();
    return hint && hint->_meshPro ? hint->_meshPro->text() : "";
}

}  // namespace

TEST(Station, AMatchingPairIsStoredAndFiveSecondsLaterTheLevelHoldsTheWeaponInHand) {
    StationWorld world("station-match");
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    auto* settings = world.inStation<CraftingSettings>();
    ASSERT_NE(settings, nullptr) << "the game opens on a station";
    ASSERT_EQ(settings->GetActiveRecipes().size(), 3u);
    // The first run stores the book's owned and locked weapons.
    SaveBox first = SaveBoxLoader::Load();
    EXPECT_EQ(first.unlockedWeapons, (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(first.lockedWeapons, (std::vector<std::int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(titleText(world), "Create Weapon");
    EXPECT_EQ(hintText(world), "Tap Two Elements");

    CraftRecipe* recipe = settings->GetActiveRecipes()[1];
    world.tapMaterial(materialOf(*recipe, 0));
    EXPECT_EQ(hintText(world), "Tap The Second Element");
    world.seconds(0.4);  // the pop-in
    auto* selected = world.inStation<SelectedMaterialView>();
    EXPECT_EQ(selected->ItemsOnPanels().size(), 1u);
    world.tapMaterial(materialOf(*recipe, 1));
    EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, recipe->Id()) << "the result is stored at the match";

    anvil::Ref<anvil::GameObject> station(world.station());
    world.seconds(4.6);
    ASSERT_TRUE(station) << "the station stays for the presentation";
    auto* created = world.inStation<CreatedWeaponView>();
    ASSERT_NE(created->CreatedWeapon(), nullptr) << "the weapon's model was revealed";
    EXPECT_EQ(titleText(world), recipe->Name()) << "the name typed in";
    world.seconds(0.5);
    EXPECT_FALSE(station) << "the station goes 5 s after the match";

    auto* levels = world.engine.findObjectOfType<LevelManager>();
    ASSERT_TRUE(world.untilLoaded([&] { return levels->IsLevelLoaded(); }));
    EXPECT_EQ(levels->LastScene(), "Level1");
    world.frames(2);
    auto* receiver = world.engine.findObjectOfType<WeaponReceiver>();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->gameObject().parentObject()->name(), "Right Hand");
    anvil::GameObject* weapon = receiver->SpawnedWeapon();
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->name(), recipe->Result()->Name());
    EXPECT_EQ(weapon->parentObject(), &receiver->_grip->gameObject()) << "held in the hand's grip";
    auto* base = weapon->getComponent<Weapons::Base::BaseWeapon>();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GameStateHandlerForWeapon(), world.engine.findObjectOfType<Core::GameStateHandler>())
        << "the weapon knows the level's state";
}

TEST(Station, AMissStoresNothingAndResetsEverySelectionAfterTheAnimation) {
    StationWorld world("station-miss");
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    auto* settings = world.inStation<CraftingSettings>();
    ASSERT_NE(settings, nullptr);
    const std::int32_t a = materialOf(*settings->GetActiveRecipes()[0], 0);
    const std::int32_t b = unrelatedTo(*settings, a);
    ASSERT_NE(b, 0);
    // With the greying in place no pair of taps can miss; without it the player can tap a
    // material that shares no recipe with the first.
    world.inStation<UnselectedMaterialChangeView>()->setEnabled(false);
    anvil::ScopedLogCapture log;
    world.tapMaterial(a);
    world.seconds(0.4);
    ASSERT_TRUE(world.container(b)->Collider()->enabled());
    world.tapMaterial(b);
    auto* select = world.inStation<SelectMaterialController>();
    ASSERT_TRUE(select->MaterialLimitReached());
    EXPECT_TRUE(log->contains("Chosen material does not match recipe materials!"));
    EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, -1) << "nothing stored";

    world.seconds(2.2);
    auto* selected = world.inStation<SelectedMaterialView>();
    auto* grey = world.inStation<UnselectedMaterialChangeView>();
    grey->setEnabled(true);
    EXPECT_TRUE(selected->ItemsOnPanels().empty()) << "the shrunk models are gone";
    EXPECT_TRUE(select->ChosenCraftingMaterials().empty());
    EXPECT_FALSE(select->MaterialLimitReached());
    for (auto& s : world.inStation<MaterialPanelsController>()->Storages()) {
        if (!s->GetCraftingMaterial()) continue;
        EXPECT_TRUE(s->Collider()->enabled()) << s->GetCraftingMaterial()->Name() << " takes taps again";
        EXPECT_FALSE(grey->IsGreyed(s->GetCraftingMaterial()->Id())) << s->GetCraftingMaterial()->Name();
    }
    EXPECT_EQ(titleText(world), "Create Weapon");
    EXPECT_EQ(hintText(world), "Tap Two Elements");
    EXPECT_FALSE(world.inStation<CreatedWeaponView>()->IsCreated());

    // And the player tries again: a real pair now forges.
    CraftRecipe* recipe = settings->GetActiveRecipes()[2];
    world.tapMaterial(materialOf(*recipe, 0));
    world.seconds(0.4);
    world.tapMaterial(materialOf(*recipe, 1));
    EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, recipe->Id());
}

TEST(Station, AFirstPickGreysWhatCannotCombineAndTheSelectedPanelCancels) {
    StationWorld world("station-cancel");
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    auto* settings = world.inStation<CraftingSettings>();
    ASSERT_NE(settings, nullptr);
    CraftRecipe* recipe = settings->GetActiveRecipes()[0];
    const std::int32_t a = materialOf(*recipe, 0), partner = materialOf(*recipe, 1);
    auto* grey = world.inStation<UnselectedMaterialChangeView>();
    auto* reset = world.inStation<SelectedMaterialReset>();
    EXPECT_FALSE(reset->ColliderEnabled()) << "nothing to cancel yet";

    world.tapMaterial(a);
    world.seconds(0.4);
    EXPECT_TRUE(reset->ColliderEnabled()) << "the chosen model has popped in";
    EXPECT_FALSE(world.container(a)->Collider()->enabled()) << "the chosen container is off";
    EXPECT_TRUE(grey->IsGreyed(a));
    EXPECT_TRUE(world.container(partner)->Collider()->enabled()) << "its partner can still be tapped";
    EXPECT_FALSE(grey->IsGreyed(partner));
    int greyed = 0;
    for (CraftRecipe* other : settings->GetActiveRecipes()) {
        if (other == recipe) continue;
        for (const auto& m : other->CraftingMaterials()) {
            EXPECT_FALSE(world.container(m->Id())->Collider()->enabled()) << m->Name() << " shares no recipe";
            EXPECT_TRUE(grey->IsGreyed(m->Id())) << m->Name();
            ++greyed;
        }
    }
    EXPECT_EQ(greyed, 4);

    // A tap on the greyed container does nothing.
    const std::int32_t other = materialOf(*settings->GetActiveRecipes()[1], 0);
    world.tapMaterial(other);
    auto* select = world.inStation<SelectMaterialController>();
    EXPECT_EQ(select->ChosenCraftingMaterials(), (std::vector<std::int32_t>{a}));

    // Cancel: a tap on the selected panel.
    world.tapAt(reset->transform().position() + anvil::Vec3(0.0f, 0.1f, 0.3f));
    EXPECT_TRUE(select->ChosenCraftingMaterials().empty());
    world.seconds(0.4);
    EXPECT_TRUE(world.inStation<SelectedMaterialView>()->ItemsOnPanels().empty());
    for (auto& s : world.inStation<MaterialPanelsController>()->Storages()) {
        if (!s->GetCraftingMaterial()) continue;
        EXPECT_TRUE(s->Collider()->enabled()) << s->GetCraftingMaterial()->Name();
        EXPECT_FALSE(grey->IsGreyed(s->GetCraftingMaterial()->Id())) << s->GetCraftingMaterial()->Name();
    }
    EXPECT_EQ(hintText(world), "Tap Two Elements");
    EXPECT_FALSE(reset->ColliderEnabled());
    EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, -1);
}

TEST(Station, OneStationAtATimeAndEachHandsOverToItsOwnMerge) {
    StationWorld world("station-one");
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    Game* game = world.game();
    anvil::Ref<anvil::GameObject> first(world.station());
    game->TryShowCraftingStation();
    world.frames(1);
    EXPECT_FALSE(first) << "the old station is destroyed";
    EXPECT_EQ(world.engine.findObjectsOfType<CraftingSettings>(true).size(), 1u);
    auto* proceed = game->getComponent<ProceedLevelLoad>();
    EXPECT_EQ(proceed->CurrentMergeController(), world.station()->getComponent<MergeController>());
    EXPECT_EQ(world.station()->getComponent<MergeController>()->CraftingStageSaver(),
              game->getComponent<CraftResultSaver>());
}

TEST(Station, SkippingCraftingGoesStraightToTheLevelWithAWeaponInHand) {
    Game::ForceSkipCrafting(true);
    StationWorld world("station-skip");
    ASSERT_EQ(world.loadError, "");
    world.frames(1);
    EXPECT_EQ(world.station(), nullptr);
    EXPECT_EQ(world.engine.findObjectOfType<CraftingSettings>(true), nullptr);
    auto* levels = world.engine.findObjectOfType<LevelManager>();
    ASSERT_TRUE(world.untilLoaded([&] { return levels->IsLevelLoaded(); }));
    world.frames(2);
    auto* storage = world.engine.findObjectOfType<LocalStorage>();
    ASSERT_NE(storage, nullptr);
    // Nothing was ever crafted: a random playable id from 1 up to the count, exclusive.
    EXPECT_GE(storage->WeaponId(), 1);
    EXPECT_LT(storage->WeaponId(), 8);
    auto* receiver = world.engine.findObjectOfType<WeaponReceiver>();
    ASSERT_NE(receiver->SpawnedWeapon(), nullptr);
    // Every later cycle goes to the level too.
    world.game()->TryShowCraftingStation();
    world.frames(1);
    EXPECT_EQ(world.station(), nullptr);
}

TEST(Station, TheStoredLevelIndexPicksTheLevel) {
    struct Row {
        int stored;
        const char* scene;  // nullptr: a random level
        bool warns;
    } rows[] = {{0, "Level1", false},
                {4, "Level5", false},
                {11, "Level12", false},
                {12, nullptr, false},
                {-3, "Level1", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        Game::ForceSkipCrafting(true);
        StationWorld world("station-level", false);
        world.prefs->setInt("levelIndex", row.stored);
        anvil::ScopedLogCapture log;
        ASSERT_EQ(anvil::loadSceneNow(world.engine, "Start", &world.db), "");
        world.frames(1);
        auto* levels = world.engine.findObjectOfType<LevelManager>();
        ASSERT_TRUE(world.untilLoaded([&] { return levels->IsLevelLoaded(); })) << "never left on the cover";
        if (row.scene) {
            EXPECT_EQ(levels->LastScene(), row.scene);
        } else {
            EXPECT_FALSE(levels->RandomLevels().empty()) << "drawn at random";
        }
        EXPECT_EQ(log->contains(anvil::LogLevel::Warning, "is out of range; it is mended to 0"), row.warns);
        if (row.warns) {
            EXPECT_EQ(world.prefs->getInt("levelIndex", -1), 0) << "mended in the store too";
        }
    }
}

namespace {

// Every container the player can see, with the material it shows (none for an empty one).
struct Shown {
    std::vector<CraftingMaterialStorage*> visible;
    std::vector<CraftingMaterialStorage*> hidden;
};
Shown shownContainers(StationWorld& aWorld) {
    Shown out;
    for (auto& s : aWorld.inStation<MaterialPanelsController>()->Storages())
        (s->gameObject().activeInHierarchy() ? out.visible : out.hidden).push_back(s.get());
    return out;
}

}  // namespace

TEST(Station, TheContainersShowEveryOfferedMaterialOnceAndNoEmptyOne) {
    struct Row {
        const char* name;
        const char* owned;  // nullptr: the first run
        std::size_t materials;
    } rows[] = {
        {"first run: six different materials", nullptr, 6},
        {"Firestorm and Fire Beam share Ember", "1 6 2", 5},
        {"Bluestar, Ice Beam and Sun Star share two", "2 5 7", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StationWorld world("station-layout", false);
        if (row.owned) {
            world.prefs->setString("unlockedWeapons", row.owned);
            world.prefs->setString("lockedWeapons", "3 4 8");
        }
        ASSERT_EQ(anvil::loadSceneNow(world.engine, "Start", &world.db), "");
        world.frames(2);
        const Shown shown = shownContainers(world);
        ASSERT_EQ(shown.visible.size(), row.materials) << "one container per material";
        std::set<std::int32_t> ids;
        for (CraftingMaterialStorage* s : shown.visible) {
            ASSERT_NE(s->GetCraftingMaterial(), nullptr) << s->gameObject().name() << " is empty";
            ASSERT_NE(s->SpawnedItem(), nullptr);
            ids.insert(s->GetCraftingMaterial()->Id());
        }
        EXPECT_EQ(ids.size(), row.materials) << "each material once";
        for (CraftingMaterialStorage* s : shown.hidden) EXPECT_EQ(s->GetCraftingMaterial(), nullptr);
        // Each panel's row stays centred on its slab, with the template's spacing.
        std::map<anvil::Transform*, std::vector<float>> rows;
        for (CraftingMaterialStorage* s : shown.visible)
            rows[s->transform().parent()].push_back(s->transform().localPosition().x);
        for (auto& [panel, xs] : rows) {
            float sum = 0;
            for (float x : xs) sum += x;
            EXPECT_NEAR(sum / static_cast<float>(xs.size()), 0.0f, 1e-4f) << panel->gameObject().name();
            std::sort(xs.begin(), xs.end());
            for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 1.25f, 1e-4f);
        }
        EXPECT_LE(rows.size(), 2u);
        // Every offered material can be tapped where it is shown.
        for (CraftRecipe* recipe : world.inStation<CraftingSettings>()->GetActiveRecipes())
            for (const auto& m : recipe->CraftingMaterials())
                EXPECT_NE(world.container(m->Id()), nullptr) << m->Name();
        CraftRecipe* recipe = world.inStation<CraftingSettings>()->GetActiveRecipes()[0];
        world.tapMaterial(materialOf(*recipe, 0));
        world.seconds(0.4);
        world.tapMaterial(materialOf(*recipe, 1));
        EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, recipe->Id()) << "taps land on the moved containers";
    }
}

TEST(Station, TheHintIsTypedAwayAfterAMatchAndStaysEmpty) {
    StationWorld world("station-hint");
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    CraftRecipe* recipe = world.inStation<CraftingSettings>()->GetActiveRecipes()[0];
    world.tapMaterial(materialOf(*recipe, 0));
    world.seconds(0.4);
    EXPECT_EQ(hintText(world), "Tap The Second Element");
    world.tapMaterial(materialOf(*recipe, 1));
    world.seconds(0.5);
    const std::string half = hintText(world);
    EXPECT_LT(half.size(), std::string("Tap The Second Element").size()) << "typing away: " << half;
    world.seconds(1.0);
    EXPECT_EQ(hintText(world), "") << "the hint is cleared once the weapon is forged";
    world.seconds(2.5);
    EXPECT_EQ(hintText(world), "");
}

TEST(Station, APickRightAfterACancelGreysAfreshAndLeavesEveryOtherContainerLive) {
    for (double gap : {0.0, 0.1, 0.2, 0.3}) {
        SCOPED_TRACE(gap);
        StationWorld world("station-repick");
        ASSERT_EQ(world.loadError, "");
        world.frames(2);
        auto* settings = world.inStation<CraftingSettings>();
        auto* grey = world.inStation<UnselectedMaterialChangeView>();
        auto* reset = world.inStation<SelectedMaterialReset>();
        const auto& offered = settings->GetActiveRecipes();
        world.tapMaterial(materialOf(*offered[0], 0));
        world.seconds(0.4);
        world.tapAt(reset->transform().position() + anvil::Vec3(0.0f, 0.1f, 0.3f));  // cancel
        world.seconds(gap);
        // The re-pick, on a material of another recipe, as soon as the containers take taps again.
        const std::int32_t b = materialOf(*offered[1], 0), partner = materialOf(*offered[1], 1);
        world.untilLoaded([&] { return world.container(b)->Collider()->enabled(); }, 60);
        world.tapMaterial(b);
        ASSERT_EQ(world.inStation<SelectMaterialController>()->ChosenCraftingMaterials(),
                  (std::vector<std::int32_t>{b}));
        world.seconds(0.6);  // past the pop-in, the hold-offs and any restore still pending
        std::set<std::int32_t> related{b};
        for (CraftRecipe* r : settings->GetRecipesByMaterialId(b))
            for (const auto& m : r->CraftingMaterials()) related.insert(m->Id());
        for (CraftingMaterialStorage* s : shownContainers(world).visible) {
            const std::int32_t id = s->GetCraftingMaterial()->Id();
            const bool live = id != b && related.count(id);
            EXPECT_EQ(s->Collider()->enabled(), live) << s->GetCraftingMaterial()->Name();
            EXPECT_EQ(grey->IsGreyed(id), !live)
                << s->GetCraftingMaterial()->Name() << ": what takes no taps is shown greyed, and only that";
        }
        world.tapMaterial(partner);
        EXPECT_EQ(SaveBoxLoader::Load().craftedItemId, offered[1]->Id()) << "the pair still forges";
    }
}
