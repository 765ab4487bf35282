// The level's weapon-unlock panel from its template: points per completed level towards the locked
// weapon in progress, the unlock moving it to the owned weapons in the record, the panel's
// celebration, Continue raising ViewHided, and nothing to earn raising it at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "crafting/craft_storage.h"
#include "crafting/weapon_unlock_controller.h"
#include "framework/prefs/save_box.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using namespace WeaponUnlock;
using Korvel::FpsEngine::ECS::CraftResult;
using Korvel::FpsEngine::ECS::LocalStorage;
using testing_world::ScreensWorld;

namespace {

struct Unlock : ::testing::Test {
    ScreensWorld world;
    std::shared_ptr<anvil::GameObject> panelTemplate;
    std::vector<anvil::AssetRef<CraftResult>> results;
    int hided = 0;

    void SetUp() override {
        anvil::ContentErrors errors;
        panelTemplate = world.db.loadTemplate("resources/UI/WeaponUnlockView/WeaponUnlockView", errors);
        ASSERT_TRUE(panelTemplate) << anvil::joinErrors(errors);
        for (const char* name : {"Firestorm", "Bluestar", "KrakenWay"}) {
            const std::string path = std::string("data/Crafting/Results/") + name;
            auto r = world.db.loadData<CraftResult>(path, errors);
            ASSERT_TRUE(r) << anvil::joinErrors(errors);
            results.emplace_back(r, path);
        }
    }
    void TearDown() override {
        for (auto& r : results) r->UnlockProgress(0);  // the recipe book is shared by the run
    }
    void storeLocked(std::vector<std::int32_t> locked, std::int32_t inProgress = -1,
                     std::int32_t progress = 0) {
        SaveBox box;
        box.lockedWeapons = std::move(locked);
        box.unlockedWeapons = {results[0]->Id()};
        box.lockedWeaponIdInProgress = inProgress;
        box.progressOnLockedWeaponInProgress = progress;
        SaveBoxLoader::Write(box);
    }
    SaveBox stored() {
        SaveBox box;
        return SaveBoxLoader::Load(box);
    }
    // One level: its LocalStorage and its panel, as a level scene holds them.
    WeaponUnlockController& level(int points = 100) {
        auto& player = world.engine.createObject("Player");
        player.setActive(false);
        auto& storage = player.addComponent<LocalStorage>();
        storage._playableCraftItems = results;
        player.setActive(true);
        anvil::GameObject& panel = world.engine.instantiate(*panelTemplate);
        auto& c = *panel.getComponent<WeaponUnlockController>();
        c._localStorage = &storage;
        c._unlockingPoints = points;
        c.ViewHided->add([this] { ++hided; });
        world.frames(2);
        return c;
    }
};

}  // namespace

TEST_F(Unlock, AHundredPointsUnlockTheWeaponInProgressAndContinueClosesThePanel) {
    const std::int32_t bluestar = results[1]->Id(), kraken = results[2]->Id();
    storeLocked({bluestar, kraken});
    auto& c = level();
    c.UnlockWeapon();
    ASSERT_NE(c.Weapon(), nullptr);
    EXPECT_EQ(c.Weapon()->Id(), bluestar) << "the first locked weapon is the one being earned";
    WeaponUnlockView& view = *c._view;
    EXPECT_TRUE(view.gameObject().activeSelf());
    ASSERT_NE(view.Icon(), nullptr) << "the weapon's model is shown";
    EXPECT_TRUE(view._subtitle->activeInHierarchy()) << "the hint shows while the bar fills";
    // Widget alpha multiplies down the tree: the bar's fill and its percentage must not inherit a
    // see-through track.
    const auto* fill = view.Slider()->fill();
    ASSERT_NE(fill, nullptr);
    EXPECT_GT(fill->finalAlpha(), 0.99f);
    EXPECT_GT(view._sliderText->finalAlpha(), 0.99f);
    world.frames(60);
    EXPECT_EQ(view.Slider()->value(), 100);
    EXPECT_EQ(view._sliderText->text(), "100%");
    EXPECT_TRUE(view.ShowsUnlocked());
    EXPECT_EQ(view._titleText->text(), "Weapon Unlocked!");
    EXPECT_EQ(view._weaponNameTitle->text(), results[1]->Name());
    EXPECT_FALSE(view._questionlabel->activeSelf());
    EXPECT_FALSE(view._subtitle->activeSelf()) << "\"finish levels to unlock it\" goes with the unlock";
    const SaveBox after = stored();
    EXPECT_EQ(after.lockedWeapons, (std::vector<std::int32_t>{kraken}));
    EXPECT_EQ(after.unlockedWeapons, (std::vector<std::int32_t>{results[0]->Id(), bluestar}));
    EXPECT_EQ(after.lockedWeaponIdInProgress, -1);
    EXPECT_EQ(after.progressOnLockedWeaponInProgress, 0);
    EXPECT_EQ(hided, 0) << "the panel stays up until it is closed";
    world.tap(world.pixelOf(*c._closeButton->getComponent<anvil::UIWidget>()));
    EXPECT_EQ(hided, 1);
    EXPECT_FALSE(view.gameObject().activeSelf());
}

TEST_F(Unlock, ThirtyPointsALevelTakeFourLevelsAndStopTheBarAt100) {
    const std::int32_t bluestar = results[1]->Id();
    storeLocked({bluestar});
    const int expected[][2] = {{0, 30}, {30, 60}, {60, 90}, {90, 100}};
    for (int i = 0; i < 4; ++i) {
        auto& c = level(30);
        c.UnlockWeapon();
        EXPECT_EQ(c._view->Slider()->value(), expected[i][0])
            << "the bar starts where the last level left it";
        world.frames(60);
        EXPECT_EQ(c._view->Slider()->value(), expected[i][1]) << "level " << i + 1;
        EXPECT_EQ(c._view->_sliderText->text(), std::to_string(expected[i][1]) + "%");
        EXPECT_EQ(c._view->ShowsUnlocked(), i == 3);
        EXPECT_EQ(c._view->_subtitle->activeSelf(), i != 3) << "the hint stays until the unlock";
        if (i == 2) {
            EXPECT_EQ(stored().progressOnLockedWeaponInProgress, 90);
        }
        world.engine.destroy(c.gameObject());
        world.frames(1);
    }
    // (The store reads an emptied list back as {0}, an id no weapon has.)
    const SaveBox after = stored();
    EXPECT_EQ(std::count(after.lockedWeapons.begin(), after.lockedWeapons.end(), bluestar), 0);
    EXPECT_EQ(after.unlockedWeapons.back(), bluestar);
    EXPECT_EQ(stored().progressOnLockedWeaponInProgress, 0);
}

TEST_F(Unlock, NothingToEarnRaisesViewHidedAtOnceAndTheRecordIsLeftAlone) {
    storeLocked({}, -2, 0);
    auto& c = level();
    const SaveBox before = stored();
    c.UnlockWeapon();
    EXPECT_EQ(hided, 1);
    EXPECT_FALSE(c._view->gameObject().activeSelf()) << "the panel never shows";
    const SaveBox after = stored();
    EXPECT_EQ(after.lockedWeaponIdInProgress, before.lockedWeaponIdInProgress);
    EXPECT_EQ(after.unlockedWeapons, before.unlockedWeapons);
}
