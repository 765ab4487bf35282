// Transform tween shortcuts: move, jump, scale, rotate, look-at, shake and punch.
#include "engine/tween/transform_tweens.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"

namespace anvil::tween {

namespace {

// Picks the engine that owns the transform's object, or the current module when the object has
// none.
TweenModule& moduleFor(Transform& t) {
    if (Engine* e = t.gameObject().engine()) return TweenModule::of(*e);
    return TweenModule::current();
}

// Builds the tween and ties it to the transform, whose bare pointer the callers' closures hold.
template <class T>
Tween bound(Transform& t, Getter<T> get, Setter<T> set, T end, float duration) {
    return to<T>(moduleFor(t), std::move(get), std::move(set), end, duration).setTarget(t);
}

Tween axisMove(Transform& t, int axis, float end, float duration, bool local) {
    Transform* p = &t;
    return bound<float>(
        t, [p, axis, local] { return (local ? p->localPosition() : p->position())[axis]; },
        [p, axis, local](float v) {
            // Reads the whole position again on each step and changes one axis. That way moveX and
            // moveY can run together; with a position saved at the start, each would undo the
            // other.
            Vec3 pos = local ? p->localPosition() : p->position();
            pos[axis] = v;
            local ? p->setLocalPosition(pos) : p->setPosition(pos);
        },
        end, duration);
}

// Moves in a straight line from start to end and adds n equal hops to y. The start is read when
// the tween starts, not when it is made, so a delayed jump leaves from where the transform then
// is.
Tween jumpImpl(Transform& t, Vec3 end, float power, int jumps, float duration, bool local) {
    struct State {
        Vec3 start{0.0f};
    };
    auto st = std::make_shared<State>();
    Transform* p = &t;
    // Zero or fewer jumps count as one, since n = 0 would flatten the hop.
    const int n = std::max(1, jumps);
    return custom(
               moduleFor(t),
               [p, st, end, power, n, local](float e) {
                   Vec3 pos = st->start + (end - st->start) * e;
                   // The whole part of hop is the number of hops finished, the fraction f the
                   // place within the current one. With 2 jumps, e = 0.25 gives hop 0.5 and f =
                   // 0.5, the top of the first.
                   float hop = e * float(n);
                   float f = hop - std::floor(hop);
                   // An ease that overshoots takes e past 1, where the fraction would begin
                   // another hop. Height stays on the line from there.
                   if (e >= 1) f = 0;
                   // The parabola 4f(1 - f) is 0 at both ends of a hop and 1 in the middle, so
                   // power is the height of the hop.
                   pos.y += power * 4 * f * (1 - f);
                   local ? p->setLocalPosition(pos) : p->setPosition(pos);
               },
               duration, [p, st, local] { st->start = local ? p->localPosition() : p->position(); })
        .setTarget(t);
}

// A path of offsets that starts and ends at zero, followed at an even pace.
struct OffsetPath {
    // Must hold at least two points before at() is called, because the segment count is unsigned
    // and is reduced by one. Both builders below add a zero at each end.
    std::vector<Vec3> points;
    Vec3 at(float e) const {
        const std::size_t segments = points.size() - 1;
        float s = std::clamp(e, 0.0f, 1.0f) * float(segments);
        // Keeps e = 1 on the last segment: with 4 segments s is 4, i becomes 3 and f is 1, which
        // gives the last point instead of reading past it.
        std::size_t i = std::min(std::size_t(s), segments - 1);
        float f = s - float(i);
        return points[i] + (points[i + 1] - points[i]) * f;
    }
};

// Vibrato is a rate per second: 0.5 seconds at 10 gives 5. The minimum of 2 leaves at least one
// point between the two zeros, even for a vibrato of 0.
int pointCount(float duration, int vibrato) {
    return std::max(2, int(std::lround(duration * float(vibrato))));
}

// Shake: random directions, each straying at most `randomness` degrees from the reverse of the
// previous one, scaled per axis by the strength (falling to zero with fadeOut), back to zero.
OffsetPath shakePath(float duration, Vec3 strength, ShakeSettings s) {
    // n counts segments, so n = 5 makes 6 points: a zero at each end and 4 displaced ones.
    const int n = pointCount(duration, s.vibrato);
    OffsetPath path;
    path.points.reserve(std::size_t(n) + 1);
    path.points.push_back(Vec3(0.0f));
    Vec3 dir = Random::onUnitSphere();
    const float stray = std::clamp(s.randomness, 0.0f, 180.0f);
    for (int i = 1; i < n; ++i) {
        if (i > 1) {
            // The axis is at right angles to dir, so turning about it by an angle strays by just
            // that angle. The cross product vanishes when the random vector lies along dir; the y
            // axis is tried next, and if dir is itself vertical, the x axis serves.
            Vec3 axis = glm::cross(dir, Random::onUnitSphere());
            if (glm::dot(axis, axis) < 1e-8f) axis = glm::cross(dir, Vec3(0, 1, 0));
            if (glm::dot(axis, axis) < 1e-8f) axis = Vec3(1, 0, 0);
            // A randomness of 0 shakes back and forth on one line, as each direction is then the
            // exact reverse of the last.
            dir = math::angleAxis(Random::range(0.0f, stray), axis) * -dir;
        }
        // With n = 5 the factors fall 0.8, 0.6, 0.4, 0.2, so with fadeOut even the first point is
        // below full strength.
        float k = s.fadeOut ? float(n - i) / float(n) : 1.0f;
        path.points.push_back(dir * strength * k);
    }
    path.points.push_back(Vec3(0.0f));
    return path;
}

// Punch: towards the punch, then swinging back past the start (elasticity) with falling strength.
OffsetPath punchPath(Vec3 punch, float duration, int vibrato, float elasticity) {
    // One more segment than in a shake, so that the first point can have full strength.
    const int n = pointCount(duration, vibrato) + 1;
    OffsetPath path;
    path.points.reserve(std::size_t(n) + 1);
    path.points.push_back(Vec3(0.0f));
    const float el = std::clamp(elasticity, 0.0f, 1.0f);
    for (int i = 1; i < n; ++i) {
        // For 1 second at vibrato 4, n is 5 and k runs 1, 0.75, 0.5, 0.25. Odd points go with the
        // punch and even ones against it: elasticity 0.5 gives 1, -0.375, 0.5, -0.125 times the
        // punch. With elasticity 0 the even points are at the start and nothing swings past it.
        float k = float(n - i) / float(n - 1);
        path.points.push_back(punch * k * ((i & 1) ? 1.0f : -el));
    }
    path.points.push_back(Vec3(0.0f));
    return path;
}

enum class Channel { Position, Rotation, Scale };

// Runs every shake and punch. Each step sets the saved base plus the path's offset, so offsets do
// not pile up and the zero at the end brings the transform back to its base. Other writes to the
// same channel are overwritten while it runs.
Tween followPath(Transform& t, Channel channel, float duration, std::function<OffsetPath()> makePath) {
    struct State {
        Vec3 basePos{0.0f}, baseScale{1.0f};
        Quat baseRot{1, 0, 0, 0};
        OffsetPath path;
    };
    auto st = std::make_shared<State>();
    Transform* p = &t;
    return custom(
               moduleFor(t),
               [p, st, channel](float e) {
                   Vec3 o = st->path.at(e);
                   switch (channel) {
                       case Channel::Position:
                           p->setLocalPosition(st->basePos + o);
                           break;
                       case Channel::Rotation:
                           // The offset is multiplied on the right, so it turns about the axes of
                           // the base rotation, not the parent's.
                           p->setLocalRotation(st->baseRot * math::fromEuler(o));
                           break;
                       case Channel::Scale:
                           p->setLocalScale(st->baseScale + o);
                           break;
                   }
               },
               duration,
               [p, st, makePath = std::move(makePath)] {
                   st->basePos = p->localPosition();
                   st->baseRot = p->localRotation();
                   st->baseScale = p->localScale();
                   // The path is built at the start, not at creation, so the random directions of
                   // a shake are drawn then.
                   st->path = makePath();
               })
        .setTarget(t);
}

}  // namespace

Tween move(Transform& t, Vec3 end, float duration) {
    Transform* p = &t;
    return bound<Vec3>(
        t, [p] { return p->position(); }, [p](Vec3 v) { p->setPosition(v); }, end, duration);
}
Tween moveX(Transform& t, float end, float duration) {
    return axisMove(t, 0, end, duration, false);
}
Tween moveY(Transform& t, float end, float duration) {
    return axisMove(t, 1, end, duration, false);
}
Tween moveZ(Transform& t, float end, float duration) {
    return axisMove(t, 2, end, duration, false);
}
Tween localMove(Transform& t, Vec3 end, float duration) {
    Transform* p = &t;
    return bound<Vec3>(
        t, [p] { return p->localPosition(); }, [p](Vec3 v) { p->setLocalPosition(v); }, end, duration);
}
Tween localMoveX(Transform& t, float end, float duration) {
    return axisMove(t, 0, end, duration, true);
}
Tween localMoveY(Transform& t, float end, float duration) {
    return axisMove(t, 1, end, duration, true);
}
Tween localMoveZ(Transform& t, float end, float duration) {
    return axisMove(t, 2, end, duration, true);
}

Tween jump(Transform& t, Vec3 end, float power, int jumps, float duration) {
    return jumpImpl(t, end, power, jumps, duration, false);
}
Tween localJump(Transform& t, Vec3 end, float power, int jumps, float duration) {
    return jumpImpl(t, end, power, jumps, duration, true);
}

Tween scale(Transform& t, Vec3 end, float duration) {
    Transform* p = &t;
    return bound<Vec3>(
        t, [p] { return p->localScale(); }, [p](Vec3 v) { p->setLocalScale(v); }, end, duration);
}
Tween scale(Transform& t, float uniform, float duration) {
    return scale(t, Vec3(uniform), duration);
}

Tween rotate(Transform& t, Vec3 end, float duration, RotateMode mode) {
    Transform* p = &t;
    return toEuler(
               moduleFor(t), [p] { return p->rotation(); }, [p](Quat q) { p->setRotation(q); }, end, duration,
               mode)
        .setTarget(t);
}
Tween localRotate(Transform& t, Vec3 end, float duration, RotateMode mode) {
    Transform* p = &t;
    return toEuler(
               moduleFor(t), [p] { return p->localRotation(); }, [p](Quat q) { p->setLocalRotation(q); }, end,
               duration, mode)
        .setTarget(t);
}

// Both rotations are fixed when the tween starts. If the transform moves while turning, it still
// ends facing the way the point lay from its first position.
Tween lookAt(Transform& t, Vec3 worldPoint, float duration, Vec3 up) {
    struct State {
        Quat from{1, 0, 0, 0}, to{1, 0, 0, 0};
    };
    auto st = std::make_shared<State>();
    Transform* p = &t;
    return custom(
               moduleFor(t),
               [p, st](float e) { p->setRotation(glm::normalize(glm::slerp(st->from, st->to, e))); },
               duration,
               [p, st, worldPoint, up] {
                   st->from = p->rotation();
                   Vec3 d = worldPoint - p->position();
                   // A point within about a millionth of a unit gives no usable direction; the
                   // target is then the present rotation and the transform does not turn.
                   st->to = glm::dot(d, d) > 1e-12f ? math::lookRotation(d, up) : st->from;
               })
        .setTarget(t);
}

Tween shakePosition(Transform& t, float duration, Vec3 strength, ShakeSettings s) {
    // The closure copies its arguments, since followPath calls it after this function has
    // returned. Duration is used twice: as the tween's length and, with vibrato, for the number of
    // points.
    return followPath(t, Channel::Position, duration, [=] { return shakePath(duration, strength, s); });
}
Tween shakeRotation(Transform& t, float duration, Vec3 strength, ShakeSettings s) {
    return followPath(t, Channel::Rotation, duration, [=] { return shakePath(duration, strength, s); });
}
Tween shakeScale(Transform& t, float duration, Vec3 strength, ShakeSettings s) {
    return followPath(t, Channel::Scale, duration, [=] { return shakePath(duration, strength, s); });
}

// Punches share followPath with the shakes but use no random numbers, so equal arguments give the
// same path each time.
Tween punchPosition(Transform& t, Vec3 punch, float duration, int vibrato, float elasticity) {
    return followPath(t, Channel::Position, duration,
                      [=] { return punchPath(punch, duration, vibrato, elasticity); });
}
Tween punchScale(Transform& t, Vec3 punch, float duration, int vibrato, float elasticity) {
    return followPath(t, Channel::Scale, duration,
                      [=] { return punchPath(punch, duration, vibrato, elasticity); });
}
Tween punchRotation(Transform& t, Vec3 punch, float duration, int vibrato, float elasticity) {
    return followPath(t, Channel::Rotation, duration,
                      [=] { return punchPath(punch, duration, vibrato, elasticity); });
}

}  // namespace anvil::tween
