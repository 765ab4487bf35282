// CameraFeel: the player camera's motion on top of the route walker. It sits on the rig's camera
// (a child of the walker) and moves only the camera's own local pose: the camera trails the walk
// a little and catches up smoothly instead of stopping dead with the walker's eased moves, rolls
// into turns, pitches into jumps (up on the rise, down into the landing) and shakes: a little on
// every enemy death and freeze, more on every burst (barrels and burst enemies). Other code can
// add shake with Shake() or CameraFeel::ShakeMain().
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace Enemy {
class Enemy;
class BlowUpPartsController;
class ScaleUpFreezeObjects;
}  // namespace Enemy

namespace Player {

class CameraFeel : public anvil::Component {
    ANVIL_COMPONENT(CameraFeel)
public:
    static void reflect(anvil::TypeBuilder<CameraFeel>& t) {
        t.field("_followTime", &CameraFeel::_followTime);
        t.field("_maxTrail", &CameraFeel::_maxTrail);
        t.field("_turnRoll", &CameraFeel::_turnRoll);
        t.field("_jumpPitch", &CameraFeel::_jumpPitch);
        t.field("_maxLean", &CameraFeel::_maxLean);
        t.field("_bobHeight", &CameraFeel::_bobHeight);
        t.field("_hitShake", &CameraFeel::_hitShake);
        t.field("_burstShake", &CameraFeel::_burstShake);
        t.field("_shakeOffset", &CameraFeel::_shakeOffset);
        t.field("_shakeAngle", &CameraFeel::_shakeAngle);
        t.field("_shakeDecay", &CameraFeel::_shakeDecay);
    }

    // Configured.
    float _followTime = 0.14f;   // seconds the trail takes to close to about a third
    float _maxTrail = 0.45f;     // units the camera may lag behind the walker
    float _turnRoll = 1.6f;      // degrees of roll per unit/s of sideways speed
    float _jumpPitch = 4.0f;     // degrees of pitch per unit/s of vertical speed
    float _maxLean = 7.0f;       // degrees, the bound of roll and pitch
    float _bobHeight = 0.035f;   // units of the walk's head bob at full speed
    float _hitShake = 0.3f;      // trauma a death or a freeze adds
    float _burstShake = 0.65f;   // trauma a burst adds
    float _shakeOffset = 0.12f;  // units of shake at full trauma
    float _shakeAngle = 2.5f;    // degrees of shake at full trauma
    float _shakeDecay = 1.6f;    // trauma lost per second

    // Adds trauma (0..1, the sum is capped at 1); the shake grows with its square.
    void Shake(float trauma);
    float Trauma() const { return *_trauma; }
    // The offset from the rest pose applied this frame (tests, the bot's screenshots).
    anvil::Vec3 Offset() const { return *_appliedOffset; }
    anvil::Vec3 Lean() const { return *_lean; }

    // Shakes the camera feel of the scene's main camera, if there is one.
    static void ShakeMain(anvil::Engine& engine, float trauma);

protected:
    void onStart() override;
    void onLateUpdate() override;
    void onDestroy() override;

private:
    void OnEnemyDied(Enemy::Enemy* enemy);
    void OnBurst();
    void OnFreeze();
    void Listen();
    void StopListening();

    anvil::Transient<bool> _started;
    anvil::Transient<anvil::Vec3> _restPosition;
    anvil::Transient<anvil::Quat> _restRotation;
    anvil::Transient<anvil::Vec3> _lastWalkerPosition;
    anvil::Transient<anvil::Vec3> _trail;          // world offset the camera lags by
    anvil::Transient<anvil::Vec3> _velocity;       // the walker's smoothed velocity
    anvil::Transient<anvil::Vec3> _lean;           // pitch, yaw, roll in degrees
    anvil::Transient<anvil::Vec3> _appliedOffset;  // local offset applied this frame
    anvil::Transient<float> _trauma;
    anvil::Transient<float> _bobPhase;
    anvil::Transient<double> _shakeTime;
    anvil::Transient<std::vector<anvil::Ref<Enemy::Enemy>>> _enemies;
    anvil::Transient<std::vector<Enemy::Enemy*>> _counted;
    anvil::Transient<std::vector<anvil::Ref<Enemy::BlowUpPartsController>>> _bursts;
    anvil::Transient<std::vector<anvil::Ref<Enemy::ScaleUpFreezeObjects>>> _freezes;
};

}  // namespace Player
