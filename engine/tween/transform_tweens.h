// Transform shortcuts: move, jump, scale, rotate, look-at, shake and punch. Each tween is tied to
// the transform's life (a destroyed object stops its tweens without being touched) and can be
// killed with tween::killAll(transform). Positions are world unless the name says local; shakes
// and punches work on the local pose and end exactly where they started.
#pragma once

#include "engine/core/transform.h"
#include "engine/tween/tweens.h"

namespace anvil::tween {

Tween move(Transform& t, Vec3 end, float duration);
Tween moveX(Transform& t, float end, float duration);
Tween moveY(Transform& t, float end, float duration);
Tween moveZ(Transform& t, float end, float duration);
Tween localMove(Transform& t, Vec3 end, float duration);
Tween localMoveX(Transform& t, float end, float duration);
Tween localMoveY(Transform& t, float end, float duration);
Tween localMoveZ(Transform& t, float end, float duration);

// Moves to `end` in `jumps` hops that rise `power` above the straight line between start and end.
Tween jump(Transform& t, Vec3 end, float power, int jumps, float duration);
Tween localJump(Transform& t, Vec3 end, float power, int jumps, float duration);

Tween scale(Transform& t, Vec3 end, float duration);  // local scale
Tween scale(Transform& t, float uniform, float duration);

// Turns to the Euler angles `end` (degrees), each angle the shortest way unless told otherwise.
Tween rotate(Transform& t, Vec3 end, float duration, RotateMode mode = RotateMode::Shortest);
Tween localRotate(Transform& t, Vec3 end, float duration, RotateMode mode = RotateMode::Shortest);
// Turns so the forward axis faces `worldPoint` (the target rotation is taken when it starts).
Tween lookAt(Transform& t, Vec3 worldPoint, float duration, Vec3 up = {0, 1, 0});

struct ShakeSettings {
    int vibrato = 10;       // direction changes per second
    float randomness = 90;  // degrees (0..180) a new direction may stray from the reverse of the last
    bool fadeOut = true;    // the strength falls to zero over the duration
};
// Shakes the local position / Euler angles (degrees) / local scale by up to `strength` per axis.
Tween shakePosition(Transform& t, float duration, Vec3 strength, ShakeSettings s = {});
Tween shakeRotation(Transform& t, float duration, Vec3 strength, ShakeSettings s = {});
Tween shakeScale(Transform& t, float duration, Vec3 strength, ShakeSettings s = {});

// Punches the local position / scale / Euler angles towards `punch` and springs back, swinging
// `vibrato` times per second; `elasticity` (0..1) is how far it swings past the start.
Tween punchPosition(Transform& t, Vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween punchScale(Transform& t, Vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween punchRotation(Transform& t, Vec3 punch, float duration, int vibrato = 10, float elasticity = 1);

}  // namespace anvil::tween
