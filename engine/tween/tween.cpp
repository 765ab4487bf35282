// Tween and Sequence handles and their settings, forwarded to the pool in the TweenModule.
#include "engine/tween/tween.h"

#include <cmath>
#include <limits>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/tween/internal/tween_pool.h"
#include "engine/tween/tween_module.h"
#include "engine/tween/tweens.h"

namespace anvil {

using detail::TweenKind;
using detail::TweenPool;
using detail::TweenRecord;

// The parameter is an unnamed tag: its type alone picks this overload and its value is not read. A
// new LoopType value needs its own pair in this list to have a name.
const EnumInfo& reflectEnum(LoopType) {
    return enumNames<LoopType>("LoopType", {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}});
}

// ---- handle ---------------------------------------------------------------------------------------

namespace {
// The record behind a handle, or null when the tween has ended (or its engine is gone).
struct Access {
    // Holding the pool by shared_ptr keeps it alive for the whole call, even if a callback run by
    // that call drops the module that owns it.
    std::shared_ptr<TweenPool> pool;
    TweenRecord* record = nullptr;
};
// The generation tells a reused slot from the original tween: a handle whose generation no longer
// matches gets null, as does one whose pool has expired or a default-made handle with no pool.
Access access(const std::weak_ptr<TweenPool>& weak, std::uint32_t index, std::uint32_t generation) {
    Access a;
    a.pool = weak.lock();
    if (a.pool) a.record = a.pool->get(index, generation);
    return a;
}
}  // namespace

// Declares acc and r in the caller's scope, so it is not wrapped in a block and must stand as a
// statement of its own, once per function. A dead handle leaves at once with ret; void methods
// pass nothing.
#define TWEEN_RECORD_OR(ret)                         \
    Access acc = access(pool_, index_, generation_); \
    if (!acc.record) return ret;                     \
    TweenRecord& r = *acc.record;

bool Tween::active() const {
    Access a = access(pool_, index_, generation_);
    return a.record != nullptr;
}
// Only the paused flag is checked, so a tween still waiting for its delay also counts as playing.
bool Tween::isPlaying() const {
    TWEEN_RECORD_OR(false)
    return !r.paused;
}

Tween& Tween::setEase(Ease ease, float overshoot, float period) {
    TWEEN_RECORD_OR(*this)
    r.ease = ease;
    r.overshoot = overshoot;
    // A zero or negative period is replaced by the default, so the record never holds one;
    // overshoot is kept as given.
    r.period = period > 0 ? period : kDefaultElasticPeriod;
    return *this;
}
Tween& Tween::setEase(const AnimationCurve& curve) {
    TWEEN_RECORD_OR(*this)
    r.ease = Ease::Curve;
    // The record owns its own copy, so the caller's curve may change or go away while the tween
    // runs.
    r.curve = std::make_unique<AnimationCurve>(curve);
    return *this;
}
Tween& Tween::setDelay(float seconds) {
    TWEEN_RECORD_OR(*this)
    if (r.inSequence) Log::warning("the delay of a tween inside a sequence is set before it joins");
    r.delay = seconds > 0 ? seconds : 0;
    return *this;
}
Tween& Tween::setLoops(int loops, LoopType type) {
    TWEEN_RECORD_OR(*this)
    if (r.inSequence) Log::warning("the loops of a tween inside a sequence are set before it joins");
    // Any negative count is stored as -1 (endless) and 0 as 1, so -5 becomes -1, 0 becomes 1 and 3
    // stays 3. No record gets a loop count of zero from here.
    r.loops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
    r.loopType = type;
    return *this;
}
Tween& Tween::setRelative(bool relative) {
    TWEEN_RECORD_OR(*this)
    r.relative = relative;
    return *this;
}
Tween& Tween::setIgnoreTimeScale(bool ignore) {
    TWEEN_RECORD_OR(*this)
    r.ignoreTimeScale = ignore;
    return *this;
}
Tween& Tween::from() {
    // NaN stands for "no value given". The number cannot carry that mark: from(0) on an int tween
    // also passes 0, with a zero vector, so only the NaN tells the two calls apart.
    return fromValue(Vec4(std::numeric_limits<float>::quiet_NaN()), 0);
}
// The value arrives in one of two carriers: number for int, the vector for the other types, with
// unused components zero. It goes to the pool during this call rather than when the tween starts.
Tween& Tween::fromValue(Vec4 value, double number) {
    TWEEN_RECORD_OR(*this)
    acc.pool->readFrom(r, value, number);
    return *this;
}

// The id is the address of the Component base, the same one killAll(const Component&) computes.
// Under multiple inheritance a derived pointer given straight to the void overload could be a
// different address and would not match.
Tween& Tween::setTarget(const Component& target) {
    return setTarget(&target, target.lifeToken());
}
Tween& Tween::setTarget(const GameObject& target) {
    return setTarget(&target, target.lifeToken());
}
Tween& Tween::setTarget(const Transform& target) {
    return setTarget(&target, detail::lifeTokenOf(&target));
}
Tween& Tween::setTarget(const void* id, std::weak_ptr<const void> life) {
    TWEEN_RECORD_OR(*this)
    r.targetId = id;
    r.targetLife = std::move(life);
    // An empty weak_ptr reports expired just like one whose object has died, so this flag is what
    // separates "no target" from "target destroyed". A null id unties the tween.
    r.hasTarget = id != nullptr;
    return *this;
}
const void* Tween::target() const {
    TWEEN_RECORD_OR(nullptr)
    return r.targetId;
}

// Each event holds a single function: setting it again replaces the earlier one, and an empty
// function clears it. The same goes for the four setters below.
Tween& Tween::onStart(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    r.onStart = std::move(fn);
    return *this;
}
Tween& Tween::onUpdate(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    r.onUpdate = std::move(fn);
    return *this;
}
Tween& Tween::onStepComplete(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    r.onStepComplete = std::move(fn);
    return *this;
}
Tween& Tween::onComplete(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    r.onComplete = std::move(fn);
    return *this;
}
Tween& Tween::onKill(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    r.onKill = std::move(fn);
    return *this;
}

void Tween::kill(bool complete) {
    TWEEN_RECORD_OR()
    (void)r;
    // The index alone is enough here because the macro has just checked the generation.
    acc.pool->kill(index_, complete);
}
void Tween::pause() {
    TWEEN_RECORD_OR()
    r.paused = true;
}
void Tween::play() {
    TWEEN_RECORD_OR()
    r.paused = false;
}
float Tween::delay() const {
    TWEEN_RECORD_OR(0)
    return r.delay;
}
// A sequence's record is created with duration 0 and its length grows in seqDuration as items are
// added, so that field is read instead.
float Tween::duration() const {
    TWEEN_RECORD_OR(0)
    return r.kind == TweenKind::Sequence ? float(r.seqDuration) : r.duration;
}
int Tween::loops() const {
    TWEEN_RECORD_OR(0)
    return r.loops;
}
// r.time includes the delay. With a delay of 0.5, a time of 2 gives 1.5, while a time of 0.3 gives
// 0 rather than a negative value.
float Tween::elapsed() const {
    TWEEN_RECORD_OR(0)
    return float(std::max(0.0, r.time - r.delay));
}
int Tween::completedLoops() const {
    TWEEN_RECORD_OR(0)
    return r.completedLoops;
}

// ---- sequence -------------------------------------------------------------------------------------

Sequence& Sequence::append(const Tween& tween) {
    // Starts the tween at the current end of the timeline, trailing intervals included: with
    // seqDuration 2, appendInterval(0.5) makes the next append start at 2.5.
    TWEEN_RECORD_OR(*this)
    acc.pool->addToSequence(index_, r.seqDuration, tween);
    return *this;
}
Sequence& Sequence::join(const Tween& tween) {
    TWEEN_RECORD_OR(*this)
    acc.pool->addToSequence(index_, r.lastItemAt, tween);
    return *this;
}
Sequence& Sequence::insert(float time, const Tween& tween) {
    TWEEN_RECORD_OR(*this)
    (void)r;
    acc.pool->addToSequence(index_, time > 0 ? time : 0, tween);
    return *this;
}
Sequence& Sequence::prependInterval(float seconds) {
    TWEEN_RECORD_OR(*this)
    if (r.started || seconds <= 0) return *this;
    // Items, total length and join position must shift together. Items at 0 and 1 with length 2
    // become 0.5 and 1.5 with length 2.5 after prependInterval(0.5), and a later join still lines
    // up with the same item.
    for (auto& item : r.items) item.at += seconds;
    r.seqDuration += seconds;
    r.lastItemAt += seconds;
    return *this;
}
Sequence& Sequence::appendInterval(float seconds) {
    TWEEN_RECORD_OR(*this)
    if (r.started || seconds <= 0) return *this;
    // lastItemAt stays put, so a join after an interval starts with the last item, not after the
    // gap.
    r.seqDuration += seconds;
    return *this;
}
Sequence& Sequence::appendCallback(std::function<void()> fn) {
    // A negative time is insertCallback's mark for "at the current end".
    return insertCallback(-1, std::move(fn));
}
Sequence& Sequence::joinCallback(std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    if (r.started) return *this;
    r.items.push_back({r.lastItemAt, 0, 0, std::move(fn)});
    return *this;
}
Sequence& Sequence::insertCallback(float time, std::function<void()> fn) {
    TWEEN_RECORD_OR(*this)
    if (r.started || !fn) return *this;
    // Unlike insert, which clamps a negative time to 0, a negative time here means the end of the
    // timeline. With seqDuration 2, -1 gives 2; a time of 5 stays 5 and stretches the sequence to
    // 5 seconds.
    double at = time < 0 ? r.seqDuration : double(time);
    r.items.push_back({at, 0, 0, std::move(fn)});
    r.lastItemAt = at;
    r.seqDuration = std::max(r.seqDuration, at);
    return *this;
}

#undef TWEEN_RECORD_OR

// ---- module ---------------------------------------------------------------------------------------

TweenModule::TweenModule() : pool_(std::make_shared<TweenPool>()) {}
// This can run after onShutdown has already cleared the pool, so clearAll must accept being called
// twice. Clearing explicitly matters because others may still share the pool and delay its
// destruction.
TweenModule::~TweenModule() {
    pool_->clearAll();
}

TweenModule& TweenModule::of(Engine& engine) {
    TweenModule& m = engine.getOrAddModule<TweenModule>();
    // The clock is set on every lookup because tweens can be created before onTweens has run for
    // the first time. The pool is handed a pointer, so the engine's Time must stay valid while the
    // pool uses it.
    m.pool_->setTime(&engine.time());
    return m;
}
TweenModule& TweenModule::current() {
    return of(Engine::current());
}

std::size_t TweenModule::activeCount() const {
    return pool_->activeCount();
}
std::size_t TweenModule::capacity() const {
    return pool_->capacity();
}
void TweenModule::killAll(bool complete) {
    pool_->killAllRecords(complete);
}

void TweenModule::onTweens(Engine& engine) {
    const Time& t = engine.time();
    pool_->setTime(&t);
    // Both deltas are passed because scaled or unscaled time is a choice of each record
    // (ignoreTimeScale).
    pool_->advance(t.deltaTime(), t.unscaledDeltaTime(), t.frameCount());
}
void TweenModule::onShutdown(Engine&) {
    pool_->clearAll();
}

// ---- making tweens --------------------------------------------------------------------------------

namespace tween {

namespace {
// Every type not named falls through to Quat, so a new value type needs its own branch here, a
// matching one in to() and an INSTANTIATE_TO line.
template <class T>
constexpr TweenKind kindOf() {
    if constexpr (std::is_same_v<T, float>)
        return TweenKind::Float;
    else if constexpr (std::is_same_v<T, Vec2>)
        return TweenKind::Vec2;
    else if constexpr (std::is_same_v<T, Vec3>)
        return TweenKind::Vec3;
    else if constexpr (std::is_same_v<T, Vec4>)
        return TweenKind::Vec4;
    else if constexpr (std::is_same_v<T, Color>)
        return TweenKind::Color;
    else if constexpr (std::is_same_v<T, int>)
        return TweenKind::Int;
    else
        return TweenKind::Quat;
}
}  // namespace

// type_identity_t keeps the getter and setter out of deduction: T comes from end alone, so plain
// lambdas convert to the function types.
template <class T>
Tween to(TweenModule& module, std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter,
         T end, float duration) {
    TweenPool& pool = *module.pool();
    // Checked before create, so a rejected call takes no record from the pool; the caller gets an
    // inactive handle.
    if (!getter || !setter) {
        Log::error("a tween needs a getter and a setter");
        return {};
    }
    std::uint32_t index = pool.create(kindOf<T>(), duration);
    TweenRecord& r = pool.at(index);
    r.getter = std::move(getter);
    r.setter = std::move(setter);
    // The end value goes into the field for its kind. Ints have their own, since a float component
    // cannot hold every int above 16777216: 16777217 would round to 16777216.
    if constexpr (std::is_same_v<T, float>)
        r.b = Vec4(end, 0, 0, 0);
    else if constexpr (std::is_same_v<T, Vec2>)
        r.b = Vec4(end, 0, 0);
    else if constexpr (std::is_same_v<T, Vec3>)
        r.b = Vec4(end, 0);
    else if constexpr (std::is_same_v<T, Vec4>)
        r.b = end;
    else if constexpr (std::is_same_v<T, Color>)
        r.b = end.toVec4();
    else if constexpr (std::is_same_v<T, int>)
        r.ib = end;
    else
        r.qb = end;
    return pool.handle(index);
}
template <class T>
Tween to(std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter, T end,
         float duration) {
    return to<T>(TweenModule::current(), std::move(getter), std::move(setter), end, duration);
}

#define INSTANTIATE_TO(T)                                                                                   \
    template Tween to<T>(TweenModule&, std::type_identity_t<Getter<T>>, std::type_identity_t<Setter<T>>, T, \
                         float);                                                                            \
    template Tween to<T>(std::type_identity_t<Getter<T>>, std::type_identity_t<Setter<T>>, T, float);
// The template bodies are in this source file, so other files can only link against the types
// instantiated here.
INSTANTIATE_TO(float)
INSTANTIATE_TO(Vec2)
INSTANTIATE_TO(Vec3)
INSTANTIATE_TO(Vec4)
INSTANTIATE_TO(Color)
INSTANTIATE_TO(int)
INSTANTIATE_TO(Quat)
#undef INSTANTIATE_TO

Tween toEuler(TweenModule& module, Getter<Quat> getter, Setter<Quat> setter, Vec3 endEuler, float duration,
              RotateMode mode) {
    if (!getter || !setter) {
        Log::error("a tween needs a getter and a setter");
        return {};
    }
    TweenPool& pool = *module.pool();
    std::uint32_t index = pool.create(TweenKind::Euler, duration);
    TweenRecord& r = pool.at(index);
    r.getter = std::move(getter);
    r.setter = std::move(setter);
    // The end stays as angles, since a quaternion cannot tell 10 degrees from 370; the getter and
    // setter still work on quaternions.
    r.b = Vec4(endEuler, 0);
    r.shortestRotation = mode == RotateMode::Shortest;
    return pool.handle(index);
}
Tween toEuler(Getter<Quat> getter, Setter<Quat> setter, Vec3 endEuler, float duration, RotateMode mode) {
    return toEuler(TweenModule::current(), std::move(getter), std::move(setter), endEuler, duration, mode);
}

// Neither function is checked, and both may be empty: delayedCall relies on this.
Tween custom(TweenModule& module, std::function<void(float)> apply, float duration,
             std::function<void()> start) {
    TweenPool& pool = *module.pool();
    std::uint32_t index = pool.create(TweenKind::Custom, duration);
    TweenRecord& r = pool.at(index);
    r.apply = std::move(apply);
    r.customStart = std::move(start);
    return pool.handle(index);
}
Tween custom(std::function<void(float)> apply, float duration, std::function<void()> start) {
    return custom(TweenModule::current(), std::move(apply), duration, std::move(start));
}

Tween delayedCall(float delay, std::function<void()> fn) {
    // A zero-length tween that does nothing, so the delay is the whole wait and fn runs as its
    // completion. Killing the handle without completing cancels the call.
    return custom({}, 0, {}).setDelay(delay).onComplete(std::move(fn));
}

Sequence sequence(TweenModule& module) {
    TweenPool& pool = *module.pool();
    return Sequence(pool.handle(pool.create(TweenKind::Sequence, 0)));
}
Sequence sequence() {
    return sequence(TweenModule::current());
}

// Looks up the engine and module without creating either, unlike TweenModule::current(), and
// returns 0 if one is absent.
int killAll(const void* target, bool complete) {
    Engine* e = Engine::currentOrNull();
    if (!e) return 0;
    if (auto* m = e->module<TweenModule>()) return m->pool()->killTarget(target, complete);
    return 0;
}
int killAll(const Transform& target, bool complete) {
    return killAll(static_cast<const void*>(&target), complete);
}
int killAll(const Component& target, bool complete) {
    return killAll(static_cast<const void*>(&target), complete);
}
// Tweens are matched by exact id, so those tied to the transform or a component need their own
// pass. One on the object, two on its transform and one on a component return 4; children are not
// visited.
int killAll(const GameObject& target, bool complete) {
    int n = killAll(static_cast<const void*>(&target), complete);
    n += killAll(target.transform(), complete);
    for (const auto& c : target.components()) n += killAll(*c, complete);
    return n;
}
void killEverything(bool complete) {
    if (Engine* e = Engine::currentOrNull())
        if (auto* m = e->module<TweenModule>()) m->killAll(complete);
}
int countOf(const void* target) {
    Engine* e = Engine::currentOrNull();
    if (!e) return 0;
    if (auto* m = e->module<TweenModule>()) return m->pool()->countTarget(target);
    return 0;
}

}  // namespace tween
}  // namespace anvil
