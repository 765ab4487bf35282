// The level's sounds come from the gameplay itself: with the game's sound installed (no device),
// a Firestorm shot, its hit and the fire it sets, a barrel's burst, and the level's loss and
// completion each start their effect.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio_module.h"
#include "engine/render/camera.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/explosion_barrel.h"
#include "tests/world/game_world.h"
#include "ui/sound.h"

using namespace testing_world;
using Korvel::Sfx;

namespace {

struct SoundCalls : ::testing::Test {
    LevelWorld world;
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
        world.pressAt(LevelWorld::chest(*target));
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

namespace {
struct Loudness {
    double left = 0, right = 0;
};
}  // namespace

TEST_F(SoundCalls, EffectsArePannedByWhereTheyAreOnScreen) {
    anvil::AudioModule& audio = *world.engine.module<anvil::AudioModule>();
    Korvel::Sound::StopMusic(0.0f);
    // Each effect alone: whatever plays is faded out first, then the effect is mixed for 0.4 s.
    auto loudness = [&](auto&& start) {
        audio.stopAll(0.0f);
        mix();
        start();
        std::vector<float> out(2 * 19200);
        audio.render(out.data(), 19200);
        Loudness l;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            l.left += std::abs(out[i]);
            l.right += std::abs(out[i + 1]);
        }
        return l;
    };
    const anvil::Camera* camera = anvil::Camera::main();
    ASSERT_NE(camera, nullptr);
    const anvil::Transform& eye = camera->transform();
    const anvil::Vec3 right = eye.rotation() * anvil::Vec3(1, 0, 0);
    struct Row {
        const char* name;
        anvil::Vec3 at;
        int side;  // -1 louder left, 0 even, 1 louder right
    } rows[] = {
        {"left of the screen", eye.position() + eye.forward() * 8.0f - right * 2.0f, -1},
        {"in the middle", eye.position() + eye.forward() * 8.0f, 0},
        {"right of the screen", eye.position() + eye.forward() * 8.0f + right * 2.0f, 1},
        {"behind, to the right", eye.position() - eye.forward() * 3.0f + right * 1.0f, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Loudness l = loudness([&] { Korvel::Sound::PlayAt(Sfx::Burst, row.at); });
        ASSERT_GT(l.left + l.right, 1.0) << "the burst was heard";
        const double balance = (l.right - l.left) / (l.right + l.left);
        if (row.side == 0)
            EXPECT_NEAR(balance, 0.0, 0.02);
        else
            EXPECT_GT(balance * row.side, 0.3) << "left " << l.left << ", right " << l.right;
        EXPECT_LT(std::abs(balance), 0.99) << "never one ear alone";
    }
    // And from the game itself: a barrel bursts on its own side of the screen (the level's barrel
    // that stands furthest off the middle of the view).
    Props::ExplosionBarrel* barrel = nullptr;
    float pan = 0;
    for (auto* b : world.engine.findObjectsOfType<Props::ExplosionBarrel>()) {
        const float p = Korvel::Sound::PanAt(b->transform().position());
        if (std::abs(p) > std::abs(pan)) barrel = b, pan = p;
    }
    ASSERT_TRUE(barrel);
    ASSERT_GT(std::abs(pan), 0.05f) << "a barrel of the level stands off the middle";
    const Loudness l = loudness([&] { barrel->Explode(); });
    EXPECT_GT((l.right - l.left) * pan, 0.0) << "left " << l.left << ", right " << l.right << ", pan " << pan;
}
