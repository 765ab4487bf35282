// Transient<T>: a run-time member that a copy does not inherit. Copying (instantiation) gives the
// copy a fresh default value, so a component keeps its run-time state in Transient members and its
// copy constructor stays defaulted: configured fields copy, run-time state starts over.
#pragma once

#include <type_traits>
#include <utility>

namespace anvil {

template <class T>
class Transient {
public:
    Transient() = default;
    template <class... Args, class = std::enable_if_t<std::is_constructible_v<T, Args&&...>>>
    explicit Transient(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    Transient(const Transient&) : value_() {}
    Transient(Transient&&) noexcept(std::is_nothrow_default_constructible_v<T>) : value_() {}
    // Assigning from another component's copy resets as well: run-time state never travels.
    Transient& operator=(const Transient&) {
        value_ = T();
        return *this;
    }
    Transient& operator=(Transient&&) noexcept(std::is_nothrow_default_constructible_v<T> &&
                                               std::is_nothrow_move_assignable_v<T>) {
        value_ = T();
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_assignable_v<T&, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Transient>>>
    Transient& operator=(U&& v) {
        value_ = std::forward<U>(v);
        return *this;
    }

    T& get() { return value_; }
    const T& get() const { return value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    operator T&() { return value_; }
    operator const T&() const { return value_; }

private:
    T value_{};
};

}  // namespace anvil
