// Internal to engine/tween: the pool of tween records behind Tween handles and the TweenModule.
// Records live in a deque so they never move; freed slots are reused only after the frame's walk,
// so a callback can never see its record turn into another tween.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/curve.h"
#include "engine/core/math.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"

namespace anvil {
class Time;
}

namespace anvil::detail {

enum class TweenKind : std::uint8_t { Float, Vec2, Vec3, Vec4, Color, Int, Quat, Euler, Custom, Sequence };
enum class TweenState : std::uint8_t { Free, Alive, Dead };

using AnyGetter =
    std::variant<std::monostate, std::function<float()>, std::function<Vec2()>, std::function<Vec3()>,
                 std::function<Vec4()>, std::function<Color()>, std::function<int()>, std::function<Quat()>>;
using AnySetter =
    std::variant<std::monostate, std::function<void(float)>, std::function<void(Vec2)>,
                 std::function<void(Vec3)>, std::function<void(Vec4)>, std::function<void(Color)>,
                 std::function<void(int)>, std::function<void(Quat)>>;

struct SequenceItem {
    double at = 0;            // start within one loop of the sequence
    std::uint32_t child = 0;  // record index of a tween, or
    std::uint32_t generation = 0;
    std::function<void()> callback;  // a callback (when set)
};

struct TweenRecord {
    std::uint32_t generation = 1;
    TweenState state = TweenState::Free;
    TweenKind kind = TweenKind::Float;
    bool paused = false;
    bool valuesRead = false;  // start value read
    bool started = false;     // onStart called
    bool seqFresh = true;     // sequence: nothing rendered yet
    bool done = false;        // reached its end (inside a sequence: in this loop)
    bool ending = false;      // onKill is running: the tween is over, whatever it asks
    bool relative = false;
    bool ignoreTimeScale = false;
    bool inSequence = false;
    bool shortestRotation = true;
    Ease ease = kDefaultEase;
    LoopType loopType = LoopType::Restart;
    float overshoot = kDefaultOvershoot;
    float period = kDefaultElasticPeriod;
    float delay = 0;
    float duration = 0;
    int loops = 1;
    int completedLoops = 0;
    std::uint64_t createdFrame = 0;
    std::uint64_t serial = 0;  // order of creation, across slot reuse
    double time = 0;           // seconds since it began waiting (delay included)

    Vec4 a{0.0f}, b{0.0f};  // start and end (numeric kinds; Euler degrees)
    double ia = 0, ib = 0;  // start and end of integer counters
    Quat qa{1, 0, 0, 0}, qb{1, 0, 0, 0};
    AnyGetter getter;
    AnySetter setter;
    std::function<void(float)> apply;  // Custom
    std::function<void()> customStart;
    std::unique_ptr<AnimationCurve> curve;

    // Sequence
    std::vector<SequenceItem> items;
    double lastItemAt = 0;
    double seqDuration = 0;
    int seqLoop = 0;
    double seqLocal = 0;  // local time last rendered
    std::uint32_t parent = UINT32_MAX;

    const void* targetId = nullptr;
    std::weak_ptr<const void> targetLife;
    bool hasTarget = false;

    std::function<void()> onStart, onUpdate, onStepComplete, onComplete, onKill;
};

class TweenPool : public std::enable_shared_from_this<TweenPool> {
public:
    std::uint32_t create(TweenKind kind, float duration);
    void setTime(const anvil::Time* time) { time_ = time; }
    TweenRecord* get(std::uint32_t index, std::uint32_t generation);
    TweenRecord& at(std::uint32_t index) { return records_[index]; }
    Tween handle(std::uint32_t index) { return Tween(weak_from_this(), index, records_[index].generation); }

    void advance(double scaledDt, double unscaledDt, std::uint64_t frame);
    void kill(std::uint32_t index, bool complete);
    void killAllRecords(bool complete);
    int killTarget(const void* target, bool complete);
    int countTarget(const void* target) const;
    std::size_t activeCount() const;
    std::size_t capacity() const { return records_.size(); }

    void readFrom(TweenRecord& r, Vec4 value, double number);
    bool addToSequence(std::uint32_t seq, double at, const Tween& child);
    double spanOf(const TweenRecord& r) const;  // delay and every loop; endless counts one loop
    void clearAll();

private:
    bool alive(std::uint32_t index, std::uint32_t generation) const {
        const TweenRecord& r = records_[index];
        return r.generation == generation && r.state == TweenState::Alive;
    }
    void startRecord(TweenRecord& r);
    void applyProgress(TweenRecord& r, int loop, double phase);
    // Places a tween (or sequence) at `t` seconds of its own time (delay included).
    void gotoTime(std::uint32_t index, double t);
    void gotoSequence(std::uint32_t index, double e);
    void sweep(std::uint32_t seq, double from, double to, bool inclusiveStart);
    void rewind(std::uint32_t seq);
    void finish(std::uint32_t index);
    void markDead(std::uint32_t index);
    void release(std::uint32_t index);
    void call(std::uint32_t index, std::function<void()> TweenRecord::*which);
    float eased(const TweenRecord& r, float p) const;

    std::deque<TweenRecord> records_;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> active_;  // top-level tweens in creation order
    std::vector<std::uint32_t> dead_;    // to release after the walk
    const anvil::Time* time_ = nullptr;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace anvil::detail
