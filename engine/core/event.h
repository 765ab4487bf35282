// Multicast events. Handlers run synchronously in subscription order; a handler added as
// (object, member function) is removed the same way. Changes made while the event is being
// raised take effect after the walk (added handlers do not run in it, removed ones no longer do).
// A copy starts with no handlers: subscriptions belong to the object that made them, so copying
// the owner of an event (instantiating a component) never makes the copy call the original's
// subscribers.
//
// `subscribe` hands back a Subscription that removes its handler when it goes (its owner's
// destruction, a reset, a move over it), and does nothing once the event is gone first:
//
//   _subscriptions = {merge->OnWeaponCreated->subscribe(this, &View::CacheOnWeapon)};  // onEnable
//   _subscriptions.clear();                                                           // onDisable
//
// `OwnedEvent<Owner, Args...>` is an event only Owner can raise; everyone else may only
// subscribe to it.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace anvil {

namespace detail {
// What a subscription holds of its event: a weak link that can drop one handler.
class EventLink {
public:
    virtual ~EventLink() = default;
    virtual void drop(unsigned aToken) = 0;
};
}  // namespace detail

// One handler's hold on an event. Move-only in effect: a copy holds nothing (a component copied
// by instantiation starts with no subscriptions of its own).
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::EventLink> aLink, unsigned aToken)
        : link_(std::move(aLink)), token_(aToken) {}
    Subscription(const Subscription&) {}
    Subscription(Subscription&& aOther) noexcept
        : link_(std::move(aOther.link_)), token_(std::exchange(aOther.token_, 0)) {}
    Subscription& operator=(const Subscription&) {
        release();
        return *this;
    }
    Subscription& operator=(Subscription&& aOther) noexcept {
        if (this != &aOther) {
            release();
            link_ = std::move(aOther.link_);
            token_ = std::exchange(aOther.token_, 0);
        }
        return *this;
    }
    ~Subscription() { release(); }

    // Removes the handler now (nothing when the event is gone or it was released already).
    void release() {
        if (auto link = link_.lock()) link->drop(token_);
        link_.reset();
        token_ = 0;
    }
    // True while the handler is in an event that still exists.
    bool active() const { return token_ != 0 && !link_.expired(); }

private:
    std::weak_ptr<detail::EventLink> link_;
    unsigned token_ = 0;
};

// The subscriptions of one owner, released together (on disable, on destruction).
using Subscriptions = std::vector<Subscription>;

template <class... Args>
class Event {
public:
    using Token = unsigned;

    Event() = default;
    Event(const Event&) {}
    Event(Event&&) = default;
    Event& operator=(const Event&) = delete;
    Event& operator=(Event&&) = default;

    template <class T>
    void add(T* object, void (T::*method)(Args...)) {
        Entry e;
        e.object = object;
        setKey(e, method);
        e.fn = [object, method](Args... args) { (object->*method)(args...); };
        state().push(std::move(e));
    }
    template <class T>
    void remove(T* object, void (T::*method)(Args...)) {
        if (!state_) return;
        Entry probe;
        setKey(probe, method);
        for (auto& e : state_->entries) {
            if (!e.removed && e.object == object && std::memcmp(e.key, probe.key, sizeof(e.key)) == 0) {
                e.removed = true;
                break;
            }
        }
        state_->compact();
    }
    // Plain callable; returns a token that removes it.
    Token add(std::function<void(Args...)> fn) {
        Entry e;
        State& s = state();
        e.token = ++s.nextToken;
        e.fn = std::move(fn);
        Token token = e.token;
        s.push(std::move(e));
        return token;
    }
    void remove(Token token) {
        if (state_) state_->drop(token);
    }

    // A handler that stays until the returned subscription goes.
    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> fn) {
        Token token = add(std::move(fn));
        return Subscription(std::weak_ptr<detail::EventLink>(state_), token);
    }
    template <class T>
    [[nodiscard]] Subscription subscribe(T* object, void (T::*method)(Args...)) {
        return subscribe([object, method](Args... args) { (object->*method)(args...); });
    }

    void clear() {
        if (!state_) return;
        for (auto& e : state_->entries) e.removed = true;
        state_->compact();
    }
    std::size_t count() const {
        std::size_t n = 0;
        if (state_)
            for (auto& e : state_->entries) n += e.removed ? 0 : 1;
        return n;
    }
    bool empty() const { return count() == 0; }

    void invoke(Args... args) {
        if (!state_) return;
        // Held for the walk: a handler may destroy the event's owner, and with it the event.
        std::shared_ptr<State> s = state_;
        ++s->walking;
        std::size_t n = s->entries.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (s->entries[i].removed) continue;
            s->entries[i].fn(args...);  // deque: handlers added meanwhile do not move this one
        }
        --s->walking;
        s->compact();
    }
    void operator()(Args... args) { invoke(args...); }

private:
    struct Entry {
        void* object = nullptr;
        unsigned char key[16] = {};
        Token token = 0;
        std::function<void(Args...)> fn;
        bool removed = false;
    };
    // The handlers live apart from the event, so a subscription can tell the event is gone and a
    // raise survives its event's destruction.
    struct State final : detail::EventLink {
        std::deque<Entry> entries;
        Token nextToken = 0;
        int walking = 0;

        void push(Entry e) { entries.push_back(std::move(e)); }
        void compact() {
            if (walking > 0) return;
            std::erase_if(entries, [](const Entry& e) { return e.removed; });
        }
        void drop(unsigned aToken) override {
            for (auto& e : entries)
                if (e.token == aToken) e.removed = true;
            compact();
        }
    };
    template <class M>
    static void setKey(Entry& e, M method) {
        static_assert(sizeof(M) <= sizeof(e.key), "member function pointer too large");
        std::memcpy(e.key, &method, sizeof(M));
    }
    State& state() {
        if (!state_) state_ = std::make_shared<State>();
        return *state_;
    }
    std::shared_ptr<State> state_;
};

// An event that only its owner raises: others subscribe (or add and remove) and nothing else.
template <class Owner, class... Args>
class OwnedEvent {
public:
    template <class T>
    void add(T* object, void (T::*method)(Args...)) {
        event_.add(object, method);
    }
    template <class T>
    void remove(T* object, void (T::*method)(Args...)) {
        event_.remove(object, method);
    }
    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> fn) {
        return event_.subscribe(std::move(fn));
    }
    template <class T>
    [[nodiscard]] Subscription subscribe(T* object, void (T::*method)(Args...)) {
        return event_.subscribe(object, method);
    }
    std::size_t count() const { return event_.count(); }
    bool empty() const { return event_.empty(); }

private:
    friend Owner;
    void invoke(Args... args) { event_.invoke(args...); }
    void clear() { event_.clear(); }
    Event<Args...> event_;
};

}  // namespace anvil
