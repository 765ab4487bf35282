// The recipe book: the matching rule, lookups by material, the owned and locked lists with their
// first-run defaults and damaged saves, the level's weapon bookkeeping, the book's content in
// assets/ and the content check that guards its identity rules.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "crafting/craft_storage.h"
#include "crafting/merge.h"
#include "engine/content/validator.h"
#include "engine/core/log.h"
#include "framework/prefs/save_box.h"
#include "gameplay/weapons/base_weapon.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using namespace Korvel::FpsEngine::ECS;

namespace {

// A book made in code: materials P, Q, S, T, U and recipes over them.
struct Book {
    std::map<char, std::shared_ptr<CraftingMaterial>> materials;
    std::vector<std::shared_ptr<CraftRecipe>> recipes;

    Book() {
        int id = 101;
        for (char c : std::string("PQSTU")) {
            auto m = std::make_shared<CraftingMaterial>();
            m->_id = id++;
            m->_name = std::string(1, c);
            materials[c] = m;
        }
    }
    CraftRecipe& add(std::int32_t aId, std::string aMaterials, bool aOwned = true) {
        auto r = std::make_shared<CraftRecipe>();
        r->_id = aId;
        r->_name = "R" + std::to_string(aId);
        r->_isUnlocked = aOwned;
        for (char c : aMaterials) r->_craftingMaterials.emplace_back(materials[c]);
        recipes.push_back(r);
        return *r;
    }
    std::int32_t id(char c) { return materials[c]->Id(); }
    std::unique_ptr<CraftingSettings> settings() {
        auto s = std::make_unique<CraftingSettings>();
        for (auto& r : recipes) s->_craftRecipes.emplace_back(r);
        return s;
    }
};

struct StoreWorld {
    testing_util::ScratchDir dir;  // goes last, after the store that saves into it
    std::unique_ptr<anvil::PreferencesStore> prefs;
    anvil::Engine engine;
    explicit StoreWorld(const std::string& aName) : dir(aName) {
        prefs = std::make_unique<anvil::PreferencesStore>(dir);
    }
    template <class T>
    T& add(std::unique_ptr<T> aComponent) {
        return static_cast<T&>(engine.createObject("Holder").addComponent(std::move(aComponent)));
    }
};

}  // namespace

TEST(RecipeBook, TheMatchWinsByHitsThenByPickOrderThenByBookOrder) {
    Book book;
    book.add(1, "PQ");
    book.add(2, "QS");
    book.add(3, "PS");
    book.add(4, "PQ");
    book.add(5, "TT");
    StoreWorld world("book-match");
    auto& settings = world.add(book.settings());
    MergeController merge;
    merge._settings = anvil::Ref<CraftingSettings>(&settings);
    struct Row {
        std::string picks;
        std::int32_t winner;  // 0: no match
    } rows[] = {{"PS", 3}, {"SP", 3}, {"PQ", 1}, {"QS", 2}, {"TU", 5},
                {"PU", 0}, {"UQ", 0}, {"QQ", 1}, {"SS", 2}};
    for (const Row& row : rows) {
        std::vector<std::int32_t> ids;
        for (char c : row.picks) ids.push_back(book.id(c));
        CraftRecipe* match = merge.FindMatch(ids);
        EXPECT_EQ(match ? match->Id() : 0, row.winner) << row.picks;
    }
}

TEST(RecipeBook, LookupsByMaterialFollowTheBookAndRepeatDoubledMaterials) {
    Book book;
    book.add(1, "PP");
    book.add(2, "QS");
    book.add(3, "SP");
    StoreWorld world("book-lookup");
    auto& settings = world.add(book.settings());
    auto ids = [](const std::vector<CraftRecipe*>& v) {
        std::vector<std::int32_t> out;
        for (auto* r : v) out.push_back(r->Id());
        return out;
    };
    EXPECT_EQ(ids(settings.GetRecipesByMaterialId(book.id('P'))), (std::vector<std::int32_t>{1, 1, 3}));
    EXPECT_EQ(ids(settings.GetRecipesByMaterialId(book.id('S'))), (std::vector<std::int32_t>{2, 3}));
    EXPECT_TRUE(settings.GetRecipesByMaterialId(book.id('U')).empty());
    EXPECT_EQ(settings.GetRecipeById(2)->Id(), 2);
    EXPECT_EQ(settings.GetRecipeById(99), nullptr);
}

TEST(RecipeBook, OwnedListsComeFromTheSaveOrTheFirstRunDefaults) {
    struct Row {
        const char* name;
        const char* storedUnlocked;  // nullptr: never stored
        std::vector<std::int32_t> owned;
        std::vector<std::int32_t> savedUnlocked;
        std::vector<std::int32_t> savedLocked;
        const char* warning;
    } rows[] = {
        {"first run", nullptr, {1, 3, 5}, {1, 3, 5}, {2, 4}, nullptr},
        {"after an unlock", "3 5 1 2", {3, 5, 1, 2}, {3, 5, 1, 2}, {2, 4}, nullptr},
        {"an id from another book", "3 77 1", {3, 1}, {3, 77, 1}, {2, 4}, "77 is not in the recipe book"},
        {"nothing known", "77 78", {1, 3, 5}, {1, 3, 5}, {2, 4}, "the first-run owned weapons apply"},
        {"an id twice", "5 5 3 1", {5, 3, 1}, {5, 5, 3, 1}, {2, 4}, "listed twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Book book;
        book.add(1, "PQ");
        book.add(2, "QS", false);
        book.add(3, "PS");
        book.add(4, "ST", false);
        book.add(5, "TU");
        StoreWorld world("book-owned");
        if (row.storedUnlocked) {
            world.prefs->setString("unlockedWeapons", row.storedUnlocked);
            world.prefs->setString("lockedWeapons", "2 4");
        }
        anvil::ScopedLogCapture log;
        auto& settings = world.add(book.settings());
        EXPECT_EQ(CraftingSettings::GatherWeaponIds(settings.UnlockedRecipes()), row.owned);
        SaveBox saved = SaveBoxLoader::Load();
        EXPECT_EQ(saved.unlockedWeapons, row.savedUnlocked);
        EXPECT_EQ(saved.lockedWeapons, row.savedLocked);
        // Three distinct owned recipes are offered (or all of them when fewer are owned).
        const auto& offered = settings.GetActiveRecipes();
        EXPECT_EQ(offered.size(), std::min<std::size_t>(3, row.owned.size()));
        std::set<CraftRecipe*> distinct(offered.begin(), offered.end());
        EXPECT_EQ(distinct.size(), offered.size());
        for (CraftRecipe* r : offered)
            EXPECT_NE(std::find(row.owned.begin(), row.owned.end(), r->Id()), row.owned.end());
        if (row.warning) {
            EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, row.warning)) << row.warning;
        }
    }
}

TEST(RecipeBook, AShortBookOffersWhatItHas) {
    Book book;
    book.add(1, "PQ");
    StoreWorld world("book-short");
    anvil::ScopedLogCapture log;
    auto& settings = world.add(book.settings());
    EXPECT_EQ(settings.GetActiveRecipes().size(), 1u);
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "Only 1 owned recipes can be offered"));
}

TEST(RecipeBook, TheLevelsStorageKnowsTheWeaponToSpawnAndTheOneBeingEarned) {
    auto result = [](std::int32_t id) {
        auto r = std::make_shared<CraftResult>();
        r->_id = id;
        return r;
    };
    struct Row {
        const char* name;
        std::int32_t crafted;
        std::int32_t inProgress;
        const char* locked;  // nullptr: never stored
        std::int32_t progress;
        std::int32_t expectCurrent;  // 0: none
        std::int32_t expectStored;
        std::int32_t expectProgress;
    } rows[] = {
        {"fresh: the first locked one", 2, -1, "4 3", 0, 4, 4, 0},
        {"in progress with points", 2, 4, "4 3", 60, 4, 4, 60},
        {"all earned", 2, -2, "", 0, 0, -2, 0},
        {"the locked list used up", 2, -1, nullptr, 0, 0, -2, 0},
        {"a stale id first in the list", 2, -1, "77 3", 0, 3, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreWorld world("book-storage");
        world.prefs->setInt("weaponId", row.crafted);
        world.prefs->setInt("lockedWeaponInProgress", row.inProgress);
        world.prefs->setInt("progressOnLockedWeaponInProgress", row.progress);
        if (row.locked) world.prefs->setString("lockedWeapons", row.locked);
        auto storage = std::make_unique<LocalStorage>();
        for (int id : {1, 2, 3, 4}) storage->_playableCraftItems.emplace_back(result(id));
        auto& s = world.add(std::move(storage));
        world.engine.step(1.0f / 60);  // first active
        EXPECT_EQ(s.WeaponId(), row.crafted);
        CraftResult* current = s.CurrentWeaponToUnlock();
        EXPECT_EQ(current ? current->Id() : 0, row.expectCurrent);
        if (current) {
            EXPECT_EQ(current->UnlockProgress(), row.expectProgress);
        }
        EXPECT_EQ(SaveBoxLoader::Load().lockedWeaponIdInProgress, row.expectStored);
    }
}

TEST(RecipeBook, TheGamesBookHasItsMaterialsRecipesAndPlayableWeapons) {
    anvil::AssetDatabase db("assets", testing_world::registry());
    anvil::ContentErrors errors;
    auto station = db.loadTemplate("templates/Crafting/CraftingStation", errors);
    ASSERT_TRUE(station) << anvil::joinErrors(errors);
    auto* settings = station->getComponent<CraftingSettings>();
    ASSERT_NE(settings, nullptr);
    const auto& book = settings->GetAllRecipes();
    ASSERT_GE(book.size(), 8u);
    std::set<std::int32_t> materials;
    std::set<std::string> models;
    int owned = 0, locked = 0;
    for (const auto& recipe : book) {
        ASSERT_TRUE(recipe) << recipe.path();
        SCOPED_TRACE(recipe->Name());
        (recipe->IsUnlocked() ? owned : locked)++;
        ASSERT_NE(recipe->Result(), nullptr);
        EXPECT_EQ(recipe->Result()->Id(), recipe->Id());
        EXPECT_NE(recipe->ResultPrefab(), nullptr) << "a display model";
        EXPECT_NE(recipe->Result()->IconForUnlock(), nullptr) << "an unlock icon";
        anvil::GameObject* weapon = recipe->Result()->PrefabForView();
        ASSERT_NE(weapon, nullptr);
        auto* base = weapon->getComponent<Weapons::Base::BaseWeapon>();
        ASSERT_NE(base, nullptr) << "the weapon template carries a weapon component";
        EXPECT_TRUE(base->_shootingPivot) << "with its muzzle";
        EXPECT_FALSE(recipe->Description().empty());
        for (const auto& m : recipe->CraftingMaterials()) {
            ASSERT_TRUE(m);
            materials.insert(m->Id());
            models.insert(m->PrefabRef().path());
            EXPECT_NE(m->PrefabForView(), nullptr);
        }
    }
    EXPECT_GE(materials.size(), 10u);
    EXPECT_EQ(models.size(), materials.size()) << "each material its own model";
    EXPECT_GE(owned, 3);
    EXPECT_GE(locked, 3);
    EXPECT_TRUE(settings->GetRecipeById(1)->IsUnlocked()) << "Firestorm is owned from the start";
    EXPECT_EQ(settings->GetRecipeById(1)->Name(), "Firestorm");
}

TEST(RecipeBook, TheContentCheckReportsEachBrokenRuleOnceWithItsFile) {
    namespace fs = std::filesystem;
    const testing_util::ScratchDir scratch("book-check");
    const fs::path& root = scratch;
    fs::create_directories(root / "data");
    fs::create_directories(root / "templates");
    auto write = [&](const std::string& path, const std::string& text) {
        std::ofstream(root / path) << text;
    };
    write("templates/Gun.json",
          R"({"objects": [{"name": "Gun", "components": [{"type": "FirestormWeapon"}]}]})");
    write("templates/Rock.json", R"({"objects": [{"name": "Rock"}]})");
    write(
        "data/P.json",
        R"({"type": "CraftingMaterial", "fields": {"_name": "P", "_id": 101, "_prefab": "templates/Rock"}})");
    write(
        "data/Q.json",
        R"({"type": "CraftingMaterial", "fields": {"_name": "Q", "_id": 101, "_prefab": "templates/Rock"}})");
    write(
        "data/Gun.json",
        R"({"type": "CraftResult", "fields": {"_name": "Gun", "_id": 1, "_prefab": "templates/Gun", "_iconForUnlock": "templates/Rock"}})");
    write(
        "data/Dud.json",
        R"({"type": "CraftResult", "fields": {"_name": "Dud", "_id": 2, "_prefab": "templates/Rock", "_iconForUnlock": "templates/Rock"}})");
    write(
        "data/R1.json",
        R"({"type": "CraftRecipe", "fields": {"_name": "R1", "_id": 1, "_prefab": "templates/Rock", "_isUnlocked": true,
        "_craftingMaterials": ["data/P", "data/Q"], "_result": "data/Gun"}})");
    write("data/R2.json",
          R"({"type": "CraftRecipe", "fields": {"_name": "R2", "_id": 3, "_prefab": "templates/Rock",
        "_craftingMaterials": ["data/P"], "_result": "data/Dud"}})");
    testing_world::registry();
    anvil::ValidationReport report = anvil::validateContent(root, testing_world::registry());
    std::string all;
    for (const auto& e : report.errors) all += e.text() + "\n";
    for (const char* line : {
             "data/Q.json: field \"_id\": material id 101 is already used by data/P.json",
             "data/Dud.json: field \"_prefab\": the weapon template \"templates/Rock\" carries no weapon "
             "component",
             "data/R2.json: field \"_craftingMaterials\": 1 materials; a merge takes 2",
             "data/R2.json: field \"_result\": the result's id 2 differs from the recipe's id 3",
             "data/R2.json: field \"_id\": no result has the locked id 3",
             "data/R1.json: field \"_isUnlocked\": only 1 recipes are owned on the first run",
         })
        EXPECT_NE(all.find(line), std::string::npos) << line << "\nin:\n" << all;
    EXPECT_EQ(report.errors.size(), 6u) << all;
    fs::remove_all(root);
}
