// Making tweens: drive any property through a getter and a setter. The value types are float,
// Vec2, Vec3, Vec4, Color, int (counters, rounded), Quat (spherical blend) and, through Euler
// angles, rotations that take the shortest way per axis. Text typing and number counters are in
// text_tweens.h, transform shortcuts in transform_tweens.h, material and renderer shortcuts in
// render_tweens.h.
//
//   float alpha = 1;
//   Tween t = tween::to<float>([&] { return alpha; }, [&](float a) { alpha = a; }, 0.0f, 0.25f)
//                 .setEase(Ease::OutCubic)
//                 .onComplete([] { ... });
//
// Every function uses the current engine's TweenModule (Engine::current()), or the one given.
#pragma once

#include <functional>
#include <type_traits>

#include "engine/tween/tween.h"
#include "engine/tween/tween_module.h"

namespace anvil {

enum class RotateMode : std::uint8_t {
    Shortest,       // each Euler angle takes the shorter way round (at most 180 degrees)
    FastBeyond360,  // the angles are interpolated as given (a full turn and more)
};

namespace tween {

template <class T>
using Getter = std::function<T()>;
template <class T>
using Setter = std::function<void(T)>;

// A tween from the getter's value (read when the tween starts) to `end` over `duration` seconds.
// T is float, Vec2, Vec3, Vec4, Color, int or Quat; write to<float>(...) or pass a typed end value.
template <class T>
Tween to(std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter, T end,
         float duration);
template <class T>
Tween to(TweenModule& module, std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter,
         T end, float duration);

// A rotation tween to `endEuler` (degrees, applied Z, X, Y) through Euler angles.
Tween toEuler(Getter<Quat> getter, Setter<Quat> setter, Vec3 endEuler, float duration,
              RotateMode mode = RotateMode::Shortest);
Tween toEuler(TweenModule& module, Getter<Quat> getter, Setter<Quat> setter, Vec3 endEuler, float duration,
              RotateMode mode = RotateMode::Shortest);

// A tween that hands its eased progress (0..1, beyond for back and elastic eases) to `apply`.
// `start` runs once when the tween starts (after its delay): read start values there.
Tween custom(std::function<void(float eased)> apply, float duration, std::function<void()> start = {});
Tween custom(TweenModule& module, std::function<void(float eased)> apply, float duration,
             std::function<void()> start = {});

// Calls `fn` after `delay` seconds (a tween with nothing to drive).
Tween delayedCall(float delay, std::function<void()> fn);

Sequence sequence();
Sequence sequence(TweenModule& module);

// Kills every tween whose target is `target` (including tweens inside sequences, which are then
// left alone by their sequence). Returns how many were killed.
int killAll(const void* target, bool complete = false);
int killAll(const Transform& target, bool complete = false);
int killAll(const Component& target, bool complete = false);
// The object's own tweens and those of its transform and components.
int killAll(const GameObject& target, bool complete = false);
// Every tween of the current engine.
void killEverything(bool complete = false);
// Number of active tweens whose target is `target`.
int countOf(const void* target);

}  // namespace tween
}  // namespace anvil
