// Tween and Sequence: generation-checked handles to tweens run by the engine's TweenModule.
//
// A handle stays safe to hold after its tween has ended: it then reads as inactive and every
// call on it does nothing. Settings (ease, delay, loops, relative, from, target, callbacks) are
// made right after creation, before the tween's first frame; a tween starts advancing in the
// frame after the one it was created in and reads its start value when it starts (after its
// delay). The default ease is OutQuad; tweens run on scaled time unless told otherwise.
//
// Callbacks: onStart (the start value has just been read), onUpdate (after every change of
// value), onStepComplete (each loop), onComplete (the last loop reached its end; never after a
// kill without completing), onKill (the tween ended for any reason but its target's death).
// A tween whose target was destroyed ends silently: it neither touches the target nor calls back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/math.h"
#include "engine/tween/ease.h"

namespace anvil {

class Component;
class GameObject;
class Transform;

namespace detail {
class TweenPool;
}

enum class LoopType : std::uint8_t { Restart, Yoyo };
const EnumInfo& reflectEnum(LoopType);

class Tween {
public:
    Tween() = default;

    // Waiting for its delay, playing or paused; false once it completed or was killed.
    bool active() const;
    explicit operator bool() const { return active(); }
    bool isPlaying() const;  // active and not paused

    Tween& setEase(Ease ease, float overshoot = kDefaultOvershoot, float period = kDefaultElasticPeriod);
    // Eases with a curve over normalised time 0..1.
    Tween& setEase(const AnimationCurve& curve);
    Tween& setDelay(float seconds);
    // Number of loops (1: play once; -1: endless). Yoyo plays every other loop backwards.
    Tween& setLoops(int loops, LoopType type = LoopType::Restart);
    // The end value is an offset from the start value.
    Tween& setRelative(bool relative = true);
    // Runs on unscaled time (menus while the game is paused).
    Tween& setIgnoreTimeScale(bool ignore = true);
    // Plays from the given end value back to the property's current value; the property takes
    // the from value at once.
    Tween& from();
    // Plays from `value` to the property's current value (taken now); the property takes `value`
    // at once. The value type must match the tween's (float, Vec2, Vec3, Vec4, Color, int).
    template <class T>
    Tween& from(const T& value);

    // Ties the tween to a target's life and lets killAll(target) find it.
    Tween& setTarget(const Component& target);
    Tween& setTarget(const GameObject& target);
    Tween& setTarget(const Transform& target);
    // Any other target: `id` is the identity killAll matches, `life` expires when it is gone.
    Tween& setTarget(const void* id, std::weak_ptr<const void> life);
    const void* target() const;

    Tween& onStart(std::function<void()> fn);
    Tween& onUpdate(std::function<void()> fn);
    Tween& onStepComplete(std::function<void()> fn);
    Tween& onComplete(std::function<void()> fn);
    Tween& onKill(std::function<void()> fn);

    // Ends the tween. With `complete` it first jumps to its end value and calls onComplete.
    void kill(bool complete = false);
    void complete() { kill(true); }
    void pause();
    void play();

    float delay() const;
    float duration() const;  // one loop, in seconds
    int loops() const;
    float elapsed() const;  // seconds played since the delay ended (all loops)
    int completedLoops() const;

    bool operator==(const Tween& o) const { return index_ == o.index_ && generation_ == o.generation_; }

protected:
    friend class detail::TweenPool;
    friend class Sequence;
    Tween(std::weak_ptr<detail::TweenPool> pool, std::uint32_t index, std::uint32_t generation)
        : pool_(std::move(pool)), index_(index), generation_(generation) {}
    Tween& fromValue(Vec4 value, double number);
    std::weak_ptr<detail::TweenPool> pool_;
    std::uint32_t index_ = 0;
    std::uint32_t generation_ = 0;
};

// A timeline of tweens, intervals and callbacks, played as one tween (its own ease is Linear).
// Tweens added to a sequence belong to it: they are driven by its time and end with it; add
// them right after creating them, with their settings made. When the sequence reaches a tween
// whose target was destroyed, the whole sequence ends silently (no further steps or callbacks).
// A from() tween may join: its property shows the from value at once.
class Sequence : public Tween {
public:
    Sequence() = default;
    explicit Sequence(const Tween& t) : Tween(t) {}

    // After everything added so far.
    Sequence& append(const Tween& tween);
    // At the start time of the last appended (or joined, or inserted) item.
    Sequence& join(const Tween& tween);
    // At `time` seconds from the sequence's start.
    Sequence& insert(float time, const Tween& tween);
    // Moves everything added so far later by `seconds`.
    Sequence& prependInterval(float seconds);
    Sequence& appendInterval(float seconds);
    Sequence& appendCallback(std::function<void()> fn);
    Sequence& joinCallback(std::function<void()> fn);
    Sequence& insertCallback(float time, std::function<void()> fn);
};

template <class T>
Tween& Tween::from(const T& value) {
    Vec4 v(0.0f);
    double n = 0;
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        v.x = float(value);
    else if constexpr (std::is_same_v<T, int>)
        n = value;
    else if constexpr (std::is_same_v<T, Vec2>)
        v = Vec4(value, 0, 0);
    else if constexpr (std::is_same_v<T, Vec3>)
        v = Vec4(value, 0);
    else if constexpr (std::is_same_v<T, Vec4>)
        v = value;
    else if constexpr (std::is_same_v<T, Color>)
        v = value.toVec4();
    else
        static_assert(sizeof(T) == 0, "from() takes float, int, Vec2, Vec3, Vec4 or Color");
    return fromValue(v, n);
}

}  // namespace anvil
