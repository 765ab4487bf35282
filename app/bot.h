// The player bot: plays whole cycles as a person would, only through pointer events queued on the
// engine's input (the path the window's mouse and touches take), deciding from what is on the
// screen. At the station it taps the containers of an offered recipe's two materials (sometimes a
// wrong pair first); in the level it presses once the lobby is up, taps at the nearest living
// enemy's screen point (holding the press and following the enemy with a beam weapon); it presses
// the buttons that come up (unlock panel, claim, retry) and never the in-level restart.
//
// Two skills: `expert` (the default) decides from the world as it is this frame and puts the shot
// where it will hit; `player` plays like a person (see docs/bot.md): it sees the screen a human
// reaction time late, drawn per decision, misses by an error that grows with the target's distance
// and speed, taps at most about five times a second and lets go of a beam as late as it reacts.
//
// It also watches the run: cycles (one ends when the next station appears, or the next level
// with crafting skipped), wins and losses, and whether anything has happened in the last 120 s
// of game time. Its own choices come from its own seeded generator, so the game's random draws
// are the same whether the bot plays or a recording is replayed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace anvil {
class Engine;
class GameObject;
}  // namespace anvil
namespace Core {
class GameStateHandler;
}
namespace Enemy {
class Enemy;
}
namespace Props {
class ExplosionBarrel;
}
namespace Weapons::Base {
class BaseWeapon;
}
namespace Korvel {
class Game;
}

namespace app {

enum class BotSkill { Expert, Player };

// "expert" or "player"; false for anything else.
bool parseBotSkill(const std::string& name, BotSkill& out);
const char* botSkillName(BotSkill skill);

class Bot {
public:
    static constexpr double kStuckAfter = 120;  // seconds of game time without progress
    // Loads and stations that come and go without a level ever in play: the game is going round
    // in circles (a level that loads itself again, levels that fail to load), however busy it looks.
    static constexpr int kMaxLoadsWithoutPlay = 6;
    static constexpr int kMaxStationsWithoutPlay = 6;
    static constexpr float kBarrelReach = 4.0f;  // enemies this close to a barrel go with its burst

    // The player-like skill's figures (docs/bot.md gives where they come from).
    static constexpr double kReactionMu = 0.200;     // s, the normal part of the reaction time
    static constexpr double kReactionSigma = 0.030;  // s
    static constexpr double kReactionTau = 0.050;    // s, the exponential tail: mean 0.25 s in all
    static constexpr double kMinTapGap = 0.2;        // s between presses: at most 5 a second
    static constexpr double kTapRhythm = 0.3;        // s, mean of the rest of the gap: 2 a second
    static constexpr float kTouchSigmaPx = 9.0f;     // absolute precision of a finger (1.5 mm)
    static constexpr float kAimSigmaAngle = 0.012f;  // rad, grows the miss with the distance
    static constexpr float kAimSigmaTime = 0.10f;    // s, of timing spread: grows it with speed
    static constexpr float kWindUp = 0.6f;           // s from the press to the shot, learnt by playing
    // The expert's figures: it taps as fast as a shot is of use, every 0.15 s (a shot every nine
    // frames); a tentacle is of use for the wind-up and this long after it (its flight to a group
    // and its rise); stars go a second apart (see shotFree()).
    static constexpr double kExpertTapGap = 0.15;
    static constexpr double kTentacleLife = 1.65;
    static constexpr double kStarGap = 1.0;

    explicit Bot(std::uint64_t seed, bool skipCrafting = false, BotSkill skill = BotSkill::Expert);

    // Looks at the world as the last frame left it and queues this frame's pointer events.
    void beforeFrame(anvil::Engine& engine);
    // Bookkeeping after a frame: cycles, outcomes, progress.
    void afterFrame(anvil::Engine& engine);

    // One played level: where, with what, how it ended and how long the play took (game seconds
    // from the press that started it to the finish or the death).
    struct Played {
        std::string scene;
        int level = 0;  // the level number the player sees
        std::int32_t weaponId = -1;
        std::string weapon;
        bool won = false;
        double seconds = 0;
        float closest = 1e9f;  // the nearest a living enemy came to the player (units, on the ground)
        // The longest stretch of play with no enemy in view (living, or falling after its death)
        // and no burst on the screen, in game seconds.
        double quiet = 0;
        // A loss: the enemy that reached the player and how long it had been in view before.
        std::string killer;
        double killerInView = 0;
    };

    BotSkill skill() const { return skill_; }
    int cycles() const { return cycles_; }
    // Every cycle that ended in a win or a loss, in order.
    const std::vector<Played>& played() const { return played_; }
    int won() const { return won_; }
    int lost() const { return lost_; }
    bool stuck() const { return stuck_; }
    // Why: "no progress for 120 s of game time", "7 scene loads without play".
    const std::string& stuckReason() const { return stuckReason_; }
    // The screen the bot sees: "station", "lobby", "in-game", "debriefing", "game over", ...
    std::string screenLabel(anvil::Engine& engine) const { return screenName(screen(engine)); }
    // Where the bot is: "screen=... state=... level=...".
    std::string where(anvil::Engine& engine) const;

private:
    enum class Screen { Loading, Station, Lobby, Play, Unlock, Debriefing, GameOver, LevelEnd };
    Screen screen(anvil::Engine& engine) const;
    Core::GameStateHandler* levelState(anvil::Engine& engine) const;
    anvil::GameObject* activeStation(anvil::Engine& engine) const;
    Weapons::Base::BaseWeapon* weapon(anvil::Engine& engine) const;
    static const char* screenName(Screen s);

    void station(anvil::Engine& engine, double now);
    void level(anvil::Engine& engine, double now, Screen s);
    bool pressButton(anvil::Engine& engine, double now);
    // In play: the screen point to press for the shot a decent player takes now (the enemy that
    // reaches the player first, or a barrel among two enemies or more); false with nothing in view.
    bool aim(anvil::Engine& engine, anvil::Vec2& pixel);
    void tap(anvil::Engine& engine, anvil::Vec2 at);
    void releaseHeld(anvil::Engine& engine);
    // The expert: whether a press now throws away no shot still of use.
    bool shotFree(anvil::Engine& engine, double now);
    double reaction(double min, double max);
    // The player-like skill: a reaction time drawn from an ex-Gaussian spread.
    double humanDelay();
    void playLikeAPerson(anvil::Engine& engine, double now);
    // Notes what is on the screen this frame (the player-like skill sees it later) and the
    // pacing figures of the level being played.
    // True when an enemy (living, or falling after its death) or a burst is on the screen.
    bool watch(anvil::Engine& engine, double now);
    void noteKiller(Core::GameStateHandler& state);

    // What the bot has found in the world (see levelState()).
    struct Seen {
        anvil::Ref<Korvel::Game> game;
        anvil::Ref<Core::GameStateHandler> state;
        const Core::GameStateHandler* listedFor = nullptr;
        std::vector<anvil::Ref<Enemy::Enemy>> enemies;
        std::vector<anvil::Ref<Props::ExplosionBarrel>> barrels;
        anvil::Ref<Weapons::Base::BaseWeapon> weapon;
        bool beam = false;
    };
    mutable Seen seen_;

    std::mt19937_64 rng_;
    bool skipCrafting_;
    BotSkill skill_;

    // What was on the screen, frame by frame, for the last second or so (the player-like skill
    // acts on a view a reaction time old). Entries run parallel to seen_.enemies / seen_.barrels.
    struct Sighting {
        anvil::Vec3 at{0.0f};
        bool alive = false;
        bool inView = false;
    };
    struct Sight {
        double t = 0;
        std::vector<Sighting> enemies;
        std::vector<anvil::Vec3> barrels;  // barrels standing, in view; y < -1e8 for none
    };
    std::deque<Sight> sights_;
    const Core::GameStateHandler* sightsFor_ = nullptr;
    // The player-like skill's current decision.
    int target_ = -1;         // index into seen_.enemies, or -(barrel index) - 2, or -1 for none
    double perceiveLag_ = 0;  // the reaction time of the decision in force
    anvil::Vec3 aimError_{0.0f};
    anvil::Vec2 touchError_{0.0f};
    int corrections_ = 0;   // beams: how often the aim was corrected on this target
    double correctAt_ = 0;  // beams: when the next correction comes
    float leadFactor_ = 1.0f;
    double lastPress_ = -1;
    std::deque<double> shotsAt_;  // the expert's presses of a projectile weapon, while they fly
    // Pacing: when something was last on the screen; the seconds each enemy has been in view.
    double lastEventful_ = -1;
    std::vector<double> inViewFor_;
    std::vector<double> burstAt_;

    // Pointer.
    bool pendingUp_ = false;
    bool holding_ = false;
    anvil::Vec2 pointerAt_{0.0f};
    double nextAction_ = 0;

    // Station visit.
    anvil::Ref<anvil::GameObject> stationSeen_;
    std::vector<std::int32_t> plan_;  // materials still to tap
    bool triedWrong_ = false;

    // Level.
    std::map<const void*, anvil::Vec3> lastSeen_;  // enemy positions the frame before, for their pace
    double lastSeenAt_ = 0;
    anvil::Ref<anvil::GameObject> countedStation_;
    anvil::Ref<Core::GameStateHandler> levelSeen_;
    double lobbySince_ = -1;
    double buttonSince_ = -1;
    const anvil::GameObject* buttonSeen_ = nullptr;
    int outcome_ = 0;  // 1 won, -1 lost, 0 not decided in the level being played
    Played current_;
    double playStart_ = -1;  // when the level being played went into play
    std::vector<Played> played_;
    int visits_ = 0;  // stations and levels seen, for the progress mark

    // Run.
    int cycles_ = 0, won_ = 0, lost_ = 0;
    bool sawLevel_ = false;
    std::string progressMark_;
    double lastProgress_ = 0;
    bool stuck_ = false;
    std::string stuckReason_;
    int lastSceneId_ = -1;  // the newest scene seen
    int loadsWithoutPlay_ = 0, stationsWithoutPlay_ = 0;
};

}  // namespace app
