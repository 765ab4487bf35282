// Subscriptions that release themselves, and events only their owner raises.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/event.h"

using namespace anvil;

namespace {

struct Counter {
    int hits = 0;
    void on(int v) { hits += v; }
};

// Holds its subscriptions as a component would: they go with it.
struct Owner {
    Counter counter;
    Subscriptions subscriptions;
    explicit Owner(Event<int>& aEvent) { subscriptions.push_back(aEvent.subscribe(&counter, &Counter::on)); }
};

struct Raiser {
    OwnedEvent<Raiser, int> Raised;
    void Raise(int v) { Raised.invoke(v); }
};

template <class E>
concept RaisableFromOutside = requires(E e) {
    e.invoke(1);
};

}  // namespace

TEST(Subscription, ReleasesItsHandlerWhenItsOwnerGoesOrItIsReset) {
    Event<int> ev;
    Counter kept;
    ev.add(&kept, &Counter::on);
    auto owner = std::make_unique<Owner>(ev);
    ev.invoke(2);
    EXPECT_EQ(owner->counter.hits, 2);
    EXPECT_EQ(ev.count(), 2u);
    owner.reset();
    ev.invoke(3);  // would write into the freed owner if the handler were still there
    EXPECT_EQ(ev.count(), 1u);
    EXPECT_EQ(kept.hits, 5) << "the handler added by hand stays";

    Counter c;
    Subscription s = ev.subscribe(&c, &Counter::on);
    EXPECT_TRUE(s.active());
    s = Subscription();  // a move over it releases the old one
    EXPECT_FALSE(s.active());
    ev.invoke(1);
    EXPECT_EQ(c.hits, 0);

    Subscription moved = ev.subscribe(&c, &Counter::on);
    Subscription into = std::move(moved);
    Subscription copy = into;  // a copy holds nothing: only one of them may release
    EXPECT_FALSE(moved.active());
    EXPECT_FALSE(copy.active());
    copy.release();
    ev.invoke(1);
    EXPECT_EQ(c.hits, 1) << "the copy's release left the original's handler in";
    into.release();
    into.release();  // twice is nothing
    ev.invoke(1);
    EXPECT_EQ(c.hits, 1);
}

TEST(Subscription, AnEventGoneFirstLeavesItsSubscriptionsInert) {
    Counter c;
    std::optional<Subscription> s;
    {
        Event<int> ev;
        s = ev.subscribe(&c, &Counter::on);
        ev.invoke(1);
        EXPECT_TRUE(s->active());
    }
    EXPECT_FALSE(s->active());
    s->release();  // the event's state is gone: nothing to touch
    s.reset();
    EXPECT_EQ(c.hits, 1);

    // A moved event keeps its subscribers; the one moved from has none left.
    Event<int> first;
    Subscription t = first.subscribe(&c, &Counter::on);
    Event<int> second(std::move(first));
    second.invoke(2);
    EXPECT_EQ(c.hits, 3);
    t.release();
    second.invoke(2);
    EXPECT_EQ(c.hits, 3);
}

TEST(Subscription, ReleasesDuringARaiseTakeEffectAtOnceAndTheWalkGoesOn) {
    Event<int> ev;
    std::vector<int> order;
    Subscription first, second, third;
    first = ev.subscribe([&](int) {
        order.push_back(1);
        first.release();   // its own: this call finishes, the next raise skips it
        second.release();  // a later one: not called in this walk any more
    });
    second = ev.subscribe([&](int) { order.push_back(2); });
    third = ev.subscribe([&](int v) {
        order.push_back(3);
        if (v > 0) ev.invoke(v - 1);  // a raise inside the raise, removals still pending
    });
    ev.invoke(1);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(ev.count(), 1u);
    ev.invoke(0);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 3, 3}));

    // A handler that destroys the event's owner in the raise: the walk ends without touching it.
    auto raiser = std::make_unique<Raiser>();
    int after = 0;
    Subscription kill = raiser->Raised.subscribe([&](int) { raiser.reset(); });
    Subscription late = raiser->Raised.subscribe([&](int) { ++after; });
    raiser->Raise(1);
    EXPECT_EQ(raiser, nullptr);
    EXPECT_FALSE(kill.active());
    EXPECT_EQ(after, 1) << "handlers of the walk in progress still run";
}

TEST(OwnedEvent, OnlyItsOwnerRaisesIt) {
    static_assert(RaisableFromOutside<Event<int>>);
    static_assert(!RaisableFromOutside<OwnedEvent<Raiser, int>>);
    Raiser r;
    Counter c;
    r.Raised.add(&c, &Counter::on);
    Subscription s = r.Raised.subscribe(&c, &Counter::on);
    r.Raise(2);
    EXPECT_EQ(c.hits, 4);
    r.Raised.remove(&c, &Counter::on);
    s.release();
    r.Raise(2);
    EXPECT_EQ(c.hits, 4);
    EXPECT_TRUE(r.Raised.empty());
}
