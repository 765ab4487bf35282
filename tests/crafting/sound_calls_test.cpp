// The station's sounds: with the game's sound installed (no device), each material tap taps, a
// matching pair sounds the match once when the merged models flash, and a miss sounds the miss.
#include <gtest/gtest.h>

#include "crafting/crafting_settings.h"
#include "crafting/material_views.h"
#include "engine/audio/audio_module.h"
#include "tests/world/game_world.h"
#include "ui/sound.h"

using namespace Korvel;
using namespace Korvel::FpsEngine::ECS;
using testing_world::StationWorld;

namespace {

std::uint32_t plays(StationWorld& aWorld, Sfx aSfx) {
    anvil::AudioModule& audio = *aWorld.engine.module<anvil::AudioModule>();
    return audio.playCount(audio.find(SfxName(aSfx)));
}

// Lets the mixer's clock run past the taps' minimum interval.
void mix(StationWorld& aWorld) {
    std::vector<float> out(2 * 4800);
    aWorld.engine.module<anvil::AudioModule>()->render(out.data(), 4800);
}

}  // namespace

TEST(StationSound, TapsAndTheMergesMatchAndMissEachSoundOnce) {
    StationWorld world("station-sound");
    ASSERT_EQ(world.loadError, "");
    ASSERT_TRUE(Sound::Install(world.engine, world.db, {.openOutput = false}));
    world.frames(2);
    auto* settings = world.inStation<CraftingSettings>();
    ASSERT_NE(settings, nullptr);
    const std::uint32_t tapsBefore = plays(world, Sfx::Tap);

    // A miss first (the greying off, so an unrelated pair can be tapped).
    world.inStation<UnselectedMaterialChangeView>()->setEnabled(false);
    const auto& recipes = settings->GetActiveRecipes();
    const std::int32_t a = recipes[0]->CraftingMaterials()[0]->Id();
    std::int32_t b = 0;
    for (CraftRecipe* r : recipes)
        for (const auto& m : r->CraftingMaterials()) {
            bool shares = false;
            for (CraftRecipe* withA : settings->GetRecipesByMaterialId(a))
                for (const auto& n : withA->CraftingMaterials()) shares = shares || n->Id() == m->Id();
            if (!shares && !b) b = m->Id();
        }
    ASSERT_NE(b, 0);
    world.tapMaterial(a);
    mix(world);
    world.seconds(0.4);
    world.tapMaterial(b);
    EXPECT_EQ(plays(world, Sfx::Tap), tapsBefore + 2) << "each material tap";
    EXPECT_EQ(plays(world, Sfx::MergeMiss), 0u) << "not before the models meet";
    world.seconds(1.2);
    EXPECT_EQ(plays(world, Sfx::MergeMiss), 1u) << "once, though two models merge";
    EXPECT_EQ(plays(world, Sfx::MergeMatch), 0u);

    world.seconds(1.5);
    world.inStation<UnselectedMaterialChangeView>()->setEnabled(true);
    world.tapMaterial(recipes[1]->CraftingMaterials()[0]->Id());
    world.seconds(0.4);
    world.tapMaterial(recipes[1]->CraftingMaterials()[1]->Id());
    world.seconds(1.2);
    EXPECT_EQ(plays(world, Sfx::MergeMatch), 1u);
}
