// The pool that stores and advances every running tween and sequence without allocating per frame.
#include "engine/tween/internal/tween_pool.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace anvil::detail {

namespace {
// Stores tweens and sequences in reusable slots, each addressed by an index plus a generation that
// changes when the slot is released. Once per frame advance() adds time to the free-standing
// records and hands it to gotoTime(), which reads start values, applies the eased value and fires
// callbacks; sequences continue through gotoSequence() and sweep(), which drive their children by
// calling gotoTime() again. Ended records are only marked dead, and advance() releases their slots
// after its loop. Callbacks may create, complete or kill tweens, so code that runs one checks
// alive() with a saved generation before it goes on.
constexpr int kMaxLoopCallbacksPerFrame = 64;  // a huge frame time must not spin through loops

Vec4 lerp4(Vec4 a, Vec4 b, float t) {
    return a + (b - a) * t;
}
}  // namespace

// Takes a freed slot if there is one, otherwise grows the pool. The record is reset to defaults
// except for its generation, which must survive so that handles to the slot's previous tween do
// not match the new one. A negative or NaN duration fails the test and becomes 0.
std::uint32_t TweenPool::create(TweenKind kind, float duration) {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = std::uint32_t(records_.size());
        records_.emplace_back();
    }
    TweenRecord& r = records_[index];
    const std::uint32_t generation = r.generation;
    std::vector<SequenceItem> items = std::move(r.items);  // keep the capacity
    items.clear();
    r = TweenRecord{};
    r.items = std::move(items);
    r.generation = generation;
    r.state = TweenState::Alive;
    r.kind = kind;
    r.duration = duration > 0 ? duration : 0;
    r.createdFrame = time_ ? time_->frameCount() : 0;
    r.serial = nextSerial_++;
    if (kind == TweenKind::Sequence) r.ease = Ease::Linear;
    active_.push_back(index);
    return index;
}

TweenRecord* TweenPool::get(std::uint32_t index, std::uint32_t generation) {
    if (index >= records_.size() || !alive(index, generation)) return nullptr;
    return &records_[index];
}

// Runs one of the record's callbacks, if set. A std::exception is logged and the tween carries on.
// The callback may have ended the tween, so callers test alive() before they touch the record
// again.
void TweenPool::call(std::uint32_t index, std::function<void()> TweenRecord::*which) {
    TweenRecord& r = records_[index];
    if (!(r.*which)) return;
    // A callback may replace itself or kill the tween; run a moved-out copy and put it back.
    std::function<void()> fn = std::move(r.*which);
    const std::uint32_t generation = r.generation;
    try {
        fn();
    } catch (const std::exception& e) {
        Log::error(std::string("tween callback threw: ") + e.what());
    }
    // Puts the function back only if the slot was not released meanwhile and the callback did not
    // install a replacement for itself.
    if (records_[index].generation == generation && !(records_[index].*which))
        records_[index].*which = std::move(fn);
}

float TweenPool::eased(const TweenRecord& r, float p) const {
    // A Curve ease without a curve falls back to linear progress.
    if (r.ease == Ease::Curve) return r.curve ? r.curve->evaluate(p) : p;
    return evaluateEase(r.ease, p, r.overshoot, r.period);
}

// Total length in seconds, delay included once and not per loop: delay 0.5, duration 2 and 3 loops
// give 6.5. Endless records (negative loops) count as one loop.
double TweenPool::spanOf(const TweenRecord& r) const {
    double one = r.kind == TweenKind::Sequence ? r.seqDuration : r.duration;
    return r.delay + one * (r.loops > 1 ? r.loops : 1);
}

// Reads the current value as the start and turns a relative end into an absolute one. It must run
// once per record: a second run would add the offset to the end again, which valuesRead prevents.
// Int, Quat and Euler return early because they settle their own ends; the other value kinds reach
// the shared addition at the bottom.
void TweenPool::startRecord(TweenRecord& r) {
    r.valuesRead = true;
    switch (r.kind) {
        case TweenKind::Float:
            r.a = Vec4(std::get<1>(r.getter)(), 0, 0, 0);
            break;
        case TweenKind::Vec2:
            r.a = Vec4(std::get<2>(r.getter)(), 0, 0);
            break;
        case TweenKind::Vec3:
            r.a = Vec4(std::get<3>(r.getter)(), 0);
            break;
        case TweenKind::Vec4:
            r.a = std::get<4>(r.getter)();
            break;
        case TweenKind::Color:
            r.a = std::get<5>(r.getter)().toVec4();
            break;
        case TweenKind::Int:
            r.ia = std::get<6>(r.getter)();
            if (r.relative) r.ib += r.ia;
            return;
        case TweenKind::Quat:
            r.qa = std::get<7>(r.getter)();
            if (r.relative) r.qb = r.qa * r.qb;
            return;
        case TweenKind::Euler: {
            r.a = Vec4(math::toEuler(std::get<7>(r.getter)()), 0);
            if (r.relative) {
                r.b += r.a;
            } else if (r.shortestRotation) {
                // Moves the end to the nearest equivalent angle, so that a plain blend goes the
                // short way: from 170 to -170 the difference is 20, and the end becomes 190.
                for (int i = 0; i < 3; ++i) r.b[i] = r.a[i] + math::deltaAngle(r.a[i], r.b[i]);
            }
            return;
        }
        case TweenKind::Custom:
            if (r.customStart) r.customStart();
            return;
        case TweenKind::Sequence:
            return;
    }
    if (r.relative) r.b += r.a;
}

// Swaps the tween's direction: the value it has now becomes the end, and the given value becomes
// the start. A NaN in value.x means none was given, and the tween's own end is used instead. With
// a current value of 5 and an end of 2 it runs from 2 to 5, or from 7 to 5 when relative.
void TweenPool::readFrom(TweenRecord& r, Vec4 value, double number) {
    if (r.valuesRead || r.kind == TweenKind::Custom || r.kind == TweenKind::Sequence) {
        Log::warning("from() ignored: it must be set on a fresh value tween");
        return;
    }
    const bool given = !std::isnan(value.x);
    const bool relative = r.relative;
    // Cleared so that startRecord() only reads the current value. The ends are copied before that
    // call too, since it can shift r.b for a shortest rotation.
    r.relative = false;
    Vec4 end = r.b;
    double endNumber = r.ib;
    Quat endQ = r.qb;
    startRecord(r);  // reads the current value into a / ia / qa
    switch (r.kind) {
        case TweenKind::Int: {
            double cur = r.ia;
            r.ia = given ? (relative ? cur + number : number) : (relative ? cur + endNumber : endNumber);
            r.ib = cur;
            break;
        }
        case TweenKind::Quat: {
            Quat cur = r.qa;
            r.qa = relative ? cur * endQ : endQ;
            r.qb = cur;
            break;
        }
        default: {
            Vec4 cur = r.a;
            Vec4 from = given ? value : end;
            r.a = relative ? cur + from : from;
            r.b = cur;
            if (r.kind == TweenKind::Euler && r.shortestRotation)
                for (int i = 0; i < 3; ++i) r.b[i] = r.a[i] + math::deltaAngle(r.a[i], r.b[i]);
            break;
        }
    }
    // Shows the start value at once, even if the tween has a delay still to wait through.
    applyProgress(r, 0, 0);
}

// Sets the target from a loop number and the seconds into that loop. A zero duration counts as
// full progress. Odd yoyo loops are mirrored before easing, so the same curve plays backwards:
// duration 2, loop 1 and phase 0.5 give 0.75.
void TweenPool::applyProgress(TweenRecord& r, int loop, double phase) {
    double p = r.duration > 0 ? phase / r.duration : 1.0;
    if (r.loopType == LoopType::Yoyo && (loop & 1)) p = 1.0 - p;
    const float e = eased(r, float(p));
    switch (r.kind) {
        case TweenKind::Float:
            std::get<1>(r.setter)(r.a.x + (r.b.x - r.a.x) * e);
            break;
        case TweenKind::Vec2:
            std::get<2>(r.setter)(Vec2(lerp4(r.a, r.b, e)));
            break;
        case TweenKind::Vec3:
            std::get<3>(r.setter)(Vec3(lerp4(r.a, r.b, e)));
            break;
        case TweenKind::Vec4:
            std::get<4>(r.setter)(lerp4(r.a, r.b, e));
            break;
        case TweenKind::Color:
            std::get<5>(r.setter)(Color::fromVec4(lerp4(r.a, r.b, e)));
            break;
        case TweenKind::Int:
            // Blended in double and rounded to the nearest integer, halves away from zero: 0 to 10
            // at 0.25 gives 3.
            std::get<6>(r.setter)(int(std::llround(r.ia + (r.ib - r.ia) * double(e))));
            break;
        case TweenKind::Quat:
            std::get<7>(r.setter)(glm::normalize(glm::slerp(r.qa, r.qb, e)));
            break;
        case TweenKind::Euler:
            std::get<7>(r.setter)(math::fromEuler(Vec3(lerp4(r.a, r.b, e))));
            break;
        case TweenKind::Custom:
            if (r.apply) r.apply(e);
            break;
        case TweenKind::Sequence:
            break;
    }
}

// Puts a record at time t, counted from the beginning of its delay. advance() passes accumulated
// time, sweep() a child's local time and kill() the full span. The value is applied before
// onUpdate, followed by the step callbacks and then onComplete, so each callback sees the target
// already updated.
void TweenPool::gotoTime(std::uint32_t index, double t) {
    TweenRecord& r = records_[index];
    const std::uint32_t gen = r.generation;
    if (t < r.delay) {
        // Still in the delay: only a record that already holds its values, after from() or when a
        // sequence runs backwards, is shown at its start. Others leave the target alone.
        if (r.valuesRead && r.kind != TweenKind::Sequence) applyProgress(r, 0, 0);
        return;
    }
    const double e = t - r.delay;
    // Start values are read after the delay and before onStart. A from() tween has them already,
    // yet still gets its onStart below.
    if (!r.valuesRead) startRecord(r);
    if (!r.started) {
        r.started = true;
        call(index, &TweenRecord::onStart);
        if (!alive(index, gen)) return;
    }
    if (r.kind == TweenKind::Sequence) {
        gotoSequence(index, e);
        return;
    }
    const double d = r.duration;
    bool finished = false;
    int loop = 0;
    double phase = 0;
    if (d <= 0) {
        finished = true;
        // A zero-length tween lands on its last loop, which matters for yoyo: with 2 loops it is
        // loop 1, mirrored, and ends on the start value.
        loop = r.loops > 1 ? r.loops - 1 : 0;
    } else if (r.loops >= 1 && e >= d * r.loops) {
        finished = true;
        // Clamped to the end of the last loop. With duration 2 and 3 loops, 6.5 seconds would
        // otherwise floor to loop 3, which does not exist; here it is loop 2 at phase 2.
        loop = r.loops - 1;
        phase = d;
    } else {
        loop = int(std::floor(e / d));
        phase = e - loop * d;
    }
    // Loop ends passed since the last call: from loop 0 with duration 1, a time of 3.4 gives 3
    // step callbacks. Going backwards reports none and just lowers the count.
    int crossed = loop - r.completedLoops;
    if (crossed < 0) r.completedLoops = loop;  // rewound by a sequence
    applyProgress(r, loop, phase);
    call(index, &TweenRecord::onUpdate);
    if (!alive(index, gen)) return;
    for (int k = 0; k < std::min(crossed, kMaxLoopCallbacksPerFrame); ++k) {
        r.completedLoops = std::min(loop, r.completedLoops + 1);
        call(index, &TweenRecord::onStepComplete);
        if (!alive(index, gen)) return;
    }
    // Catches up when the callback limit cut the loop above short, so the skipped steps are not
    // reported on a later frame.
    r.completedLoops = loop;
    if (finished && !r.done) {
        // Set before the callbacks, so that a completing kill() from inside one goes straight to
        // finish() and does not run the ending twice. The last loop is reported here because the
        // crossed count stops at loops - 1.
        r.done = true;
        r.completedLoops = loop + 1;
        call(index, &TweenRecord::onStepComplete);
        if (!alive(index, gen)) return;
        call(index, &TweenRecord::onComplete);
    }
}

// Moves a sequence from its stored position (seqLoop, seqLocal) to elapsed time e by sweeping its
// timeline over the stretch in between. Unlike a value tween, the path matters: callbacks and
// children on the way must run even when a long frame jumps past them.
void TweenPool::gotoSequence(std::uint32_t index, double e) {
    TweenRecord& r = records_[index];
    const std::uint32_t gen = r.generation;
    const double d = r.seqDuration;
    const bool yoyo = r.loopType == LoopType::Yoyo;
    bool finished = false;
    int loop = 0;
    double phase = 0;
    if (d <= 0) {
        finished = true;
    } else if (r.loops >= 1 && e >= d * r.loops) {
        finished = true;
        loop = r.loops - 1;
        phase = d;
    } else {
        loop = int(std::floor(e / d));
        phase = e - loop * d;
    }
    // Maps loop time to timeline position. With yoyo and a length of 4, one second into loop 1 is
    // position 3, and that loop runs from 4 down to 0.
    auto local = [&](int l, double ph) { return yoyo && (l & 1) ? d - ph : ph; };
    auto loopStart = [&](int l) { return yoyo && (l & 1) ? d : 0.0; };
    auto loopEnd = [&](int l) { return yoyo && (l & 1) ? 0.0 : d; };
    auto beginLoop = [&] {
        // A restarting loop needs its children back at their beginnings. A yoyo loop turns round
        // where the last one ended, so it needs no rewind.
        if (!yoyo) rewind(index);
    };

    int prevLoop = r.seqLoop;
    double prevLocal = r.seqLocal;
    bool inclusive = false;
    if (r.seqFresh) {
        r.seqFresh = false;
        prevLoop = 0;
        prevLocal = 0;
        // On the first sweep an item at exactly 0 must run. Later sweeps within a loop leave out
        // their start, which the previous sweep already included.
        inclusive = true;
    }
    // The position is kept current as the sweep goes, so a callback that completes or kills
    // the sequence continues from where it stands and never replays what already ran.
    r.seqLoop = prevLoop;
    if (loop == prevLoop) {
        sweep(index, prevLocal, local(loop, phase), inclusive);
        if (!alive(index, gen)) return;
    } else if (loop > prevLoop) {
        sweep(index, prevLocal, loopEnd(prevLoop), inclusive);
        if (!alive(index, gen)) return;
        // Whole loops crossed by a long frame: each reports its end, up to a bound; only the
        // last one before the current loop is replayed.
        int first = std::max(prevLoop + 1, loop - kMaxLoopCallbacksPerFrame);
        for (int l = first; l <= loop; ++l) {
            r.completedLoops = l;
            r.seqLoop = l;
            r.seqLocal = loopStart(l);
            call(index, &TweenRecord::onStepComplete);
            if (!alive(index, gen)) return;
            if (l < loop - 1) continue;
            beginLoop();
            sweep(index, loopStart(l), l == loop ? local(l, phase) : loopEnd(l), true);
            if (!alive(index, gen)) return;
        }
    }
    r.seqLoop = loop;
    // Written again after the sweeps, which leave seqLocal at the last item they drove and not at
    // the frame's real position.
    r.seqLocal = local(loop, phase);
    r.completedLoops = loop;
    call(index, &TweenRecord::onUpdate);
    if (!alive(index, gen)) return;
    if (finished && !r.done) {
        r.done = true;
        r.completedLoops = loop + 1;
        call(index, &TweenRecord::onStepComplete);
        if (!alive(index, gen)) return;
        call(index, &TweenRecord::onComplete);
    }
}

// Drives the items between two timeline positions, in list order going forwards and in reverse
// order going back. The start is excluded unless inclusiveStart is set and the end is included, so
// sweeps 0 to 1 and 1 to 2 run a callback at 1 once.
void TweenPool::sweep(std::uint32_t seq, double from, double to, bool inclusiveStart) {
    const std::uint32_t gen = records_[seq].generation;
    const std::size_t n = records_[seq].items.size();
    // A child about to be driven whose target is gone ends the whole sequence as a tween whose
    // target died ends, silently, so none of its later steps or callbacks reach for the dead.
    auto targetGone = [&](const SequenceItem& item) {
        const TweenRecord& c = records_[item.child];
        if (!c.hasTarget || !c.targetLife.expired()) return false;
        // Climbs to the outermost sequence, since markDead() then reaches down through every
        // nested child.
        std::uint32_t root = seq;
        while (records_[root].parent != UINT32_MAX) root = records_[root].parent;
        markDead(root);
        return true;
    };
    if (to >= from) {
        for (std::size_t i = 0; i < n; ++i) {
            SequenceItem& item = records_[seq].items[i];
            if (item.callback) {
                if ((item.at > from || (inclusiveStart && item.at == from)) && item.at <= to) {
                    // Stored before the callback runs: if it completes the sequence, the nested
                    // sweep starts just after this item and does not call it again.
                    records_[seq].seqLocal = item.at;
                    // Runs a copy, which stays valid if the callback causes the item list to be
                    // cleared.
                    std::function<void()> fn = item.callback;
                    fn();
                    if (!alive(seq, gen) || records_[seq].done) return;
                }
                continue;
            }
            if (!alive(item.child, item.generation)) continue;
            TweenRecord& c = records_[item.child];
            const double start = item.at, span = spanOf(c);
            if (to < start) continue;
            // Skips a child only if it has finished and its end was already behind. One that was
            // jumped over whole is still driven: with start 1, span 2 and a sweep from 0.5 to 10
            // it gets time 2 and finishes.
            if (c.done && from >= start + span) continue;
            if (targetGone(item)) return;
            TweenRecord& sr = records_[seq];
            sr.seqLocal = std::max(sr.seqLocal, std::min(to, start));
            gotoTime(item.child, std::min(to - start, span));
            if (!alive(seq, gen) || records_[seq].done) return;
        }
    } else {
        // Reverse order lets the earliest item write last, so when several children drive the same
        // property its value wins.
        for (std::size_t i = n; i-- > 0;) {
            SequenceItem& item = records_[seq].items[i];
            if (item.callback) {
                if ((item.at < from || (inclusiveStart && item.at == from)) && item.at >= to) {
                    records_[seq].seqLocal = item.at;
                    std::function<void()> fn = item.callback;
                    fn();
                    if (!alive(seq, gen) || records_[seq].done) return;
                }
                continue;
            }
            if (!alive(item.child, item.generation)) continue;
            TweenRecord& c = records_[item.child];
            const double start = item.at, span = spanOf(c);
            // A child that never read its values has nothing to undo, and one starting after the
            // old position was not playing.
            if (!c.valuesRead || from < start) continue;
            if (targetGone(item)) return;
            TweenRecord& sr = records_[seq];
            sr.seqLocal = std::min(sr.seqLocal, std::max(to, start + span));
            gotoTime(item.child, std::clamp(to - start, 0.0, span));
            if (!alive(seq, gen) || records_[seq].done) return;
        }
    }
}

// Returns the children to their starts for another loop, last to first so that the earliest value
// wins on a shared property. Clearing done lets completion fire again. The started and valuesRead
// flags stay set, so onStart does not repeat and relative ends are not shifted twice.
void TweenPool::rewind(std::uint32_t seq) {
    const std::size_t n = records_[seq].items.size();
    for (std::size_t i = n; i-- > 0;) {
        const SequenceItem& item = records_[seq].items[i];
        if (item.callback || !alive(item.child, item.generation)) continue;
        TweenRecord& c = records_[item.child];
        if (c.hasTarget && c.targetLife.expired()) continue;
        if (c.kind == TweenKind::Sequence) {
            rewind(item.child);
            c.seqFresh = true;
            c.seqLoop = 0;
            c.seqLocal = 0;
        } else if (c.valuesRead) {
            applyProgress(c, 0, 0);
        }
        c.done = false;
        c.completedLoops = 0;
    }
}

// Ends a record and its children without callbacks. The slot and its contents stay until
// release(), because functions further up the stack may still be using the record.
void TweenPool::markDead(std::uint32_t index) {
    TweenRecord& r = records_[index];
    if (r.state != TweenState::Alive) return;
    r.state = TweenState::Dead;
    for (const SequenceItem& item : r.items)
        if (!item.callback && alive(item.child, item.generation)) markDead(item.child);
}

void TweenPool::finish(std::uint32_t index) {
    const std::uint32_t gen = records_[index].generation;
    // Set before onKill, so that a kill() made from that callback ends the record directly and
    // does not call onKill again.
    records_[index].ending = true;
    call(index, &TweenRecord::onKill);
    if (records_[index].generation == gen) markDead(index);
}

// Returns a slot and its children's slots to the free list. Raising the generation makes old
// handles stale, and the Free test keeps a slot from being listed twice. A child whose generation
// differs was already released and may now hold another tween.
void TweenPool::release(std::uint32_t index) {
    TweenRecord& r = records_[index];
    if (r.state == TweenState::Free) return;
    for (const SequenceItem& item : r.items)
        if (!item.callback && records_[item.child].generation == item.generation) release(item.child);
    r.state = TweenState::Free;
    ++r.generation;
    r.getter = std::monostate{};
    r.setter = std::monostate{};
    r.apply = nullptr;
    r.customStart = nullptr;
    r.curve.reset();
    r.items.clear();
    r.targetLife.reset();
    r.onStart = r.onUpdate = r.onStepComplete = r.onComplete = r.onKill = nullptr;
    free_.push_back(index);
}

// Ends a record, first playing it to its end if complete is set. Children of a sequence, and
// records whose target is gone, end without callbacks.
void TweenPool::kill(std::uint32_t index, bool complete) {
    TweenRecord& r = records_[index];
    if (r.state != TweenState::Alive) return;
    if (r.ending) {
        markDead(index);  // asked from its own onKill: it ends now, without completing
        return;
    }
    const std::uint32_t gen = r.generation;
    if (r.inSequence) {
        markDead(index);  // its sequence leaves it alone from now on
        return;
    }
    if (complete && !r.done) {
        if (r.hasTarget && r.targetLife.expired()) {
            markDead(index);
            return;
        }
        // Gives spanOf() a finite end to jump to: after 4 completed loops the tween gets 5, which
        // with delay 1 and duration 2 is time 11.
        if (r.loops < 0) r.loops = r.completedLoops + 1;  // endless: complete the current loop
        r.paused = false;
        gotoTime(index, spanOf(r));
        if (!alive(index, gen)) return;
    }
    finish(index);
}

void TweenPool::killAllRecords(bool complete) {
    // The count is fixed up front, so tweens created by callbacks during this pass are not killed.
    // Children are skipped because they end with their sequence.
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = active_[i];
        if (records_[index].state == TweenState::Alive && !records_[index].inSequence) kill(index, complete);
    }
}

int TweenPool::killTarget(const void* target, bool complete) {
    if (!target) return 0;
    int count = 0;
    // Only tweens that exist now: one that a completion starts on the same target lives on
    // (a chain of tweens restarting each other would otherwise never let the kill end).
    const std::uint64_t before = nextSerial_;
    // Scans every slot and not active_, because advance() drops sequence children from that list.
    // Children are killed without completing, as their time belongs to the sequence.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        TweenRecord& r = records_[i];
        if (r.state != TweenState::Alive || !r.hasTarget || r.targetId != target || r.serial >= before)
            continue;
        ++count;
        kill(std::uint32_t(i), complete && !r.inSequence);
    }
    return count;
}

int TweenPool::countTarget(const void* target) const {
    int count = 0;
    for (const TweenRecord& r : records_)
        if (r.state == TweenState::Alive && r.hasTarget && r.targetId == target) ++count;
    return count;
}

// Counts a sequence as one, whereas countTarget() also counts the children inside it.
std::size_t TweenPool::activeCount() const {
    std::size_t count = 0;
    for (std::uint32_t index : active_) {
        const TweenRecord& r = records_[index];
        if (r.state == TweenState::Alive && !r.inSequence) ++count;
    }
    return count;
}

// Places a child at `at` seconds on the sequence's timeline. From then on the child's time comes
// from the sequence and advance() skips it. A started sequence refuses, since its sweeps may
// already have passed that position.
bool TweenPool::addToSequence(std::uint32_t seq, double at, const Tween& child) {
    TweenRecord* s = &records_[seq];
    if (s->started || s->valuesRead) {
        Log::warning("a sequence cannot take new tweens once it has started");
        return false;
    }
    if (child.pool_.lock().get() != this || !alive(child.index_, child.generation_)) {
        Log::warning("only an active tween of the same engine can join a sequence");
        return false;
    }
    TweenRecord& c = records_[child.index_];
    // A from() tween has its values but has not played: it may join.
    if (child.index_ == seq || c.inSequence || c.started || c.time > 0) {
        Log::warning("a tween can join one sequence, before it has started");
        return false;
    }
    // Checks the sequence's ancestors as well: a cycle would make the recursion in markDead() and
    // the climb to the root endless.
    for (std::uint32_t p = seq; p != UINT32_MAX; p = records_[p].parent)
        if (p == child.index_) {
            Log::warning("a sequence cannot contain itself");
            return false;
        }
    if (c.loops < 0) {
        Log::warning("an endless tween inside a sequence plays one loop");
        c.loops = 1;
    }
    c.inSequence = true;
    c.parent = seq;
    c.paused = false;
    s->items.push_back({at, child.index_, child.generation_, {}});
    s->lastItemAt = at;
    // Grows to cover the latest end: a child at 2 with span 3 lengthens a sequence of 4 to 5.
    s->seqDuration = std::max(s->seqDuration, at + spanOf(c));
    return true;
}

void TweenPool::advance(double scaledDt, double unscaledDt, std::uint64_t frame) {
    // Tweens added by callbacks during the loop lie beyond n and wait for a later frame. One
    // created earlier in this same frame is skipped by its createdFrame, so it does not begin
    // part-way in.
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t index = active_[i];
        TweenRecord& r = records_[index];
        if (r.state != TweenState::Alive || r.inSequence || r.paused || r.createdFrame == frame) continue;
        if (r.hasTarget && r.targetLife.expired()) {
            markDead(index);  // the target is gone: end without touching it or calling back
            continue;
        }
        const std::uint32_t gen = r.generation;
        r.time += r.ignoreTimeScale ? unscaledDt : scaledDt;
        gotoTime(index, r.time);
        if (alive(index, gen) && records_[index].done) finish(index);
    }
    // Slots are recycled only after the loop, so no index still to be visited can change owner.
    // Sequence children leave the list here and are released with their parent; Free covers those
    // already released that way earlier in the pass.
    std::erase_if(active_, [this](std::uint32_t index) {
        TweenRecord& r = records_[index];
        if (r.state == TweenState::Dead) {
            release(index);
            return true;
        }
        return r.state == TweenState::Free || r.inSequence;
    });
}

// Empties the pool without callbacks. Everything is marked dead before the first release, and item
// lists are cleared so that each slot is released in its own turn and not through its parent.
void TweenPool::clearAll() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        TweenRecord& r = records_[i];
        if (r.state == TweenState::Free) continue;
        r.state = TweenState::Dead;
    }
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].state == TweenState::Dead) {
            records_[i].items.clear();
            release(std::uint32_t(i));
        }
    active_.clear();
}

}  // namespace anvil::detail
