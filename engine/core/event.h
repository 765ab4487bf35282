// Multicast events. Handlers run synchronously in subscription order; a handler added as
// (object, member function) is removed the same way. Changes made while the event is being
// raised take effect after the walk (added handlers do not run in it, removed ones no longer do).
// A copy starts with no handlers: subscriptions belong to the object that made them, so copying
// the owner of an event (instantiating a component) never makes the copy call the original's
// subscribers.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <utility>

namespace anvil {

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
        push(std::move(e));
    }
    template <class T>
    void remove(T* object, void (T::*method)(Args...)) {
        Entry probe;
        setKey(probe, method);
        for (auto& e : entries_) {
            if (!e.removed && e.object == object && std::memcmp(e.key, probe.key, sizeof(e.key)) == 0) {
                e.removed = true;
                break;
            }
        }
        compact();
    }
    // Plain callable; returns a token that removes it.
    Token add(std::function<void(Args...)> fn) {
        Entry e;
        e.token = ++nextToken_;
        e.fn = std::move(fn);
        Token token = e.token;
        push(std::move(e));
        return token;
    }
    void remove(Token token) {
        for (auto& e : entries_)
            if (e.token == token) e.removed = true;
        compact();
    }
    void clear() {
        for (auto& e : entries_) e.removed = true;
        compact();
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (auto& e : entries_) n += e.removed ? 0 : 1;
        return n;
    }
    bool empty() const { return count() == 0; }

    void invoke(Args... args) {
        ++walking_;
        std::size_t n = entries_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (entries_[i].removed) continue;
            entries_[i].fn(args...);  // deque: handlers added meanwhile do not move this one
        }
        --walking_;
        compact();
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
    template <class M>
    static void setKey(Entry& e, M method) {
        static_assert(sizeof(M) <= sizeof(e.key), "member function pointer too large");
        std::memcpy(e.key, &method, sizeof(M));
    }
    void push(Entry e) { entries_.push_back(std::move(e)); }
    void compact() {
        if (walking_ > 0) return;
        std::erase_if(entries_, [](const Entry& e) { return e.removed; });
    }
    std::deque<Entry> entries_;
    Token nextToken_ = 0;
    int walking_ = 0;
};

}  // namespace anvil
