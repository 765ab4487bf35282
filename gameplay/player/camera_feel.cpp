// CameraFeel: trail, lean, bob and shake of the player camera.
#include "gameplay/player/camera_feel.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"

namespace Player {

namespace {

// Smooth noise in [-1, 1] from a few incommensurate sines: deterministic, so a replayed run
// shakes the same way.
float wobble(double t, float seed) {
    return float(0.5 * std::sin(t * 31.0 + seed) + 0.3 * std::sin(t * 57.0 + seed * 2.3) +
                 0.2 * std::sin(t * 89.0 + seed * 4.1));
}

anvil::Vec3 clampLength(anvil::Vec3 v, float max) {
    const float l = glm::length(v);
    return l > max && l > 1e-6f ? v * (max / l) : v;
}

}  // namespace

void CameraFeel::Shake(float trauma) {
    *_trauma = std::clamp(*_trauma + std::max(trauma, 0.0f), 0.0f, 1.0f);
}

void CameraFeel::ShakeMain(anvil::Engine& engine, float trauma) {
    for (CameraFeel* feel : engine.findObjectsOfType<CameraFeel>()) feel->Shake(trauma);
}

void CameraFeel::onStart() {
    *_restPosition = transform().localPosition();
    *_restRotation = transform().localRotation();
    if (anvil::Transform* walker = transform().parent()) *_lastWalkerPosition = walker->position();
    *_started = true;
    Listen();
}

void CameraFeel::Listen() {
    // Everything that can die, burst or freeze is in the level from its start (enemies and
    // barrels are placed, not spawned), so one look at the start is enough. One walk over every
    // scene, each component type tested once: a cast of every component of a large level, three
    // times over, took most of the level's first frame.
    struct Kind {
        const std::type_info* type;
        bool enemy, burst, freeze;
    };
    std::vector<Kind> kinds;
    auto kindOf = [&](const anvil::Component& c) -> const Kind& {
        const std::type_info* type = &typeid(c);
        for (const Kind& k : kinds)
            if (k.type == type) return k;
        kinds.push_back({type, dynamic_cast<const Enemy::Enemy*>(&c) != nullptr,
                         dynamic_cast<const Enemy::BlowUpPartsController*>(&c) != nullptr,
                         dynamic_cast<const Enemy::ScaleUpFreezeObjects*>(&c) != nullptr});
        return kinds.back();
    };
    anvil::Engine& e = engine();
    for (anvil::SceneId scene : e.scenes())
        for (anvil::GameObject* root : e.roots(scene))
            root->visit(true, [&](const anvil::GameObject& o) {
                for (const auto& cp : o.components()) {
                    anvil::Component* c = cp.get();
                    const Kind& k = kindOf(*c);
                    // Enemies count only when active at the start; bursts and freezes either way.
                    if (k.enemy && o.activeInHierarchy()) {
                        auto* enemy = dynamic_cast<Enemy::Enemy*>(c);
                        enemy->Died->add(this, &CameraFeel::OnEnemyDied);
                        _enemies->emplace_back(enemy);
                    }
                    if (k.burst) {
                        auto* burst = dynamic_cast<Enemy::BlowUpPartsController*>(c);
                        burst->BlewUp->add(this, &CameraFeel::OnBurst);
                        _bursts->emplace_back(burst);
                    }
                    if (k.freeze) {
                        auto* freeze = dynamic_cast<Enemy::ScaleUpFreezeObjects*>(c);
                        freeze->OnFreezeImpact->add(this, &CameraFeel::OnFreeze);
                        _freezes->emplace_back(freeze);
                    }
                }
                return true;
            });
}

void CameraFeel::StopListening() {
    for (auto& r : *_enemies)
        if (Enemy::Enemy* e = r.get()) e->Died->remove(this, &CameraFeel::OnEnemyDied);
    for (auto& r : *_bursts)
        if (Enemy::BlowUpPartsController* b = r.get()) b->BlewUp->remove(this, &CameraFeel::OnBurst);
    for (auto& r : *_freezes)
        if (Enemy::ScaleUpFreezeObjects* f = r.get()) f->OnFreezeImpact->remove(this, &CameraFeel::OnFreeze);
    _enemies->clear();
    _bursts->clear();
    _freezes->clear();
}

void CameraFeel::onDestroy() {
    StopListening();
}

void CameraFeel::OnEnemyDied(Enemy::Enemy* enemy) {
    // Died comes again when the dead enemy's object is destroyed: one shake per death.
    if (std::find(_counted->begin(), _counted->end(), enemy) != _counted->end()) return;
    _counted->push_back(enemy);
    Shake(_hitShake);
}

void CameraFeel::OnBurst() {
    Shake(_burstShake);
}

void CameraFeel::OnFreeze() {
    Shake(_hitShake * 0.5f);
}

void CameraFeel::onLateUpdate() {
    if (!*_started) return;
    const float dt = engine().time().deltaTime();
    anvil::Transform* walker = transform().parent();
    if (!walker || dt <= 0) return;

    // The walker's velocity, smoothed so the eased starts and stops of its tweens do not jolt.
    const anvil::Vec3 now = walker->position();
    const anvil::Vec3 step = now - *_lastWalkerPosition;
    *_lastWalkerPosition = now;
    const float k = 1.0f - std::exp(-dt / 0.08f);
    // A jump across the level (a teleport, the level's placement) is not a walk.
    const anvil::Vec3 rawVelocity = glm::length(step) > 3.0f ? anvil::Vec3(0) : step / dt;
    *_velocity = *_velocity + (rawVelocity - *_velocity) * k;

    // Trail: the camera keeps part of each step behind and closes on the walker exponentially.
    if (glm::length(step) <= 3.0f) *_trail = clampLength(*_trail - step, _maxTrail);
    *_trail *= std::exp(-dt / std::max(_followTime, 1e-3f));

    // Lean: roll into the sideways part of the walk, pitch with the vertical speed of a jump.
    const anvil::Quat walkerRotation = walker->rotation();
    const anvil::Vec3 local = glm::inverse(walkerRotation) * *_velocity;
    const anvil::Vec3 target(std::clamp(-local.y * _jumpPitch, -_maxLean, _maxLean), 0,
                             std::clamp(-local.x * _turnRoll, -_maxLean, _maxLean));
    const float kl = 1.0f - std::exp(-dt / 0.12f);
    *_lean = *_lean + (target - *_lean) * kl;

    // Bob with the ground speed.
    const float ground = glm::length(anvil::Vec3(local.x, 0, local.z));
    *_bobPhase += dt * ground * 3.2f;
    const float bob = std::sin(*_bobPhase) * _bobHeight * std::min(ground / 3.0f, 1.0f);

    // Shake: square of the trauma, so small hits stay small and bursts read.
    *_shakeTime += dt;
    const float shake = *_trauma * *_trauma;
    *_trauma = std::max(0.0f, *_trauma - _shakeDecay * dt);
    const double t = *_shakeTime;
    const anvil::Vec3 shakeOffset = anvil::Vec3(wobble(t, 1.0f), wobble(t, 2.0f), 0) * (_shakeOffset * shake);
    const anvil::Vec3 shakeAngles =
        anvil::Vec3(wobble(t, 3.0f), wobble(t, 4.0f), wobble(t, 5.0f)) * (_shakeAngle * shake);

    const anvil::Vec3 trailLocal = glm::inverse(walkerRotation) * *_trail;
    const anvil::Vec3 offset = trailLocal + anvil::Vec3(0, bob, 0) + shakeOffset;
    *_appliedOffset = offset;
    transform().setLocalPosition(*_restPosition + offset);
    transform().setLocalRotation(*_restRotation * anvil::math::fromEuler(*_lean + shakeAngles));
}

}  // namespace Player
