// The level's sounds come from the gameplay itself: with the game's sound installed (no device),
// a Firestorm shot, its hit and the fire it sets, a barrel's burst, and the level's loss and
// completion each start their effect.
#include <gtest/gtest.h>

#include "engine/audio/audio_module.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/explosion_barrel.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "ui/sound.h"

using namespace testing_gameplay;
using Korvel::Sfx;

namespace {

struct SoundCalls : ::testing::Test {
    GameplayWorld world;
    Core::GameStateHandler* state = nullptr;

    void SetUp() override {
        ASSERT_EQ(world.load("Level1"), "");
        ASSERT_TRUE(Korvel::Sound::Install(world.engine, world.db, {.openOutput = false}));
        world.frames(2);
        state = world.state();
        ASSERT_TRUE(state);
    }
    std::uint32_t plays(Sfx s) {
        anvil::AudioModule& audio = *world.engine.module<anvil::AudioModule>();
        return audio.playCount(audio.find(Korvel::SfxName(s)));
    }
    // Lets the mixer's clock run, so a sound may start again after its minimum interval.
    void mix() {
        std::vector<float> out(2 * 2048);
        world.engine.module<anvil::AudioModule>()->render(out.data(), 2048);
    }
};

}  // namespace

TEST_F(SoundCalls, AFirestormShotSoundsHitsAndSetsFire) {
    world.press({207, 448});  // starts the walk
    auto* player = world.engine.findObjectOfType<Player::Movement>();
    ASSERT_TRUE(world.until([&] { return player->CurrentPoint() == 0; }, 5));
    world.seconds(2);
    Enemy::Enemy* target = world.livingEnemies().front();
    for (int i = 0; i < 6 && plays(Sfx::Ignite) == 0; ++i) {
        world.pressAt(GameplayWorld::chest(*target));
        world.frames(20);
        mix();
    }
    EXPECT_GE(plays(Sfx::FirestormShot), 1u);
    EXPECT_GE(plays(Sfx::Hit), 1u);
    EXPECT_EQ(plays(Sfx::Ignite), 1u) << "the enemy caught fire, once";
    EXPECT_EQ(plays(Sfx::LevelLost) + plays(Sfx::LevelComplete), 0u);
}

TEST_F(SoundCalls, ABarrelBurstsWithItsSound) {
    auto* barrel = world.engine.findObjectOfType<Props::ExplosionBarrel>();
    ASSERT_TRUE(barrel);
    barrel->Explode();
    EXPECT_EQ(plays(Sfx::Burst), 1u);
}

TEST_F(SoundCalls, TheLevelsEndPlaysItsJingle) {
    world.press({207, 448});
    ASSERT_TRUE(world.until([&] { return state->GetGameState() == Korvel::GameState::PlayerDied; }, 30));
    EXPECT_EQ(plays(Sfx::LevelLost), 1u);
    state->LevelComplete();  // refused after the loss: no jingle
    EXPECT_EQ(plays(Sfx::LevelComplete), 0u);
}
