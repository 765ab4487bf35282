// Transient<T>: a run-time member that a copy does not inherit. Copying (instantiation) gives the
// copy a fresh default value, so a component keeps its run-time state in Transient members and its
// copy constructor stays defaulted: configured fields copy, run-time state starts over.
// The fresh value is T{Init...}: Transient<int, -1> starts (and restarts in every copy) at -1.
// A Transient pointer reads like the pointer: world_->remove(*this), *proxy_.
#pragma once

#include <type_traits>
#include <utility>

namespace anvil {

template <class T, auto... Init>
class Transient {
public:
    Transient() = default;
    template <class... Args, class = std::enable_if_t<std::is_constructible_v<T, Args&&...>>>
    explicit Transient(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    Transient(const Transient&) : value_{Init...} {}
    Transient(Transient&&) noexcept(std::is_nothrow_default_constructible_v<T>) : value_{Init...} {}
    // One Transient assigned to another would only reset, which inside one object (current_ =
    // next_) silently loses the value: refused, so such code says what it means (current_ = *next_).
    Transient& operator=(const Transient&) = delete;
    template <class U, class = std::enable_if_t<std::is_assignable_v<T&, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Transient>>>
    Transient& operator=(U&& v) {
        value_ = std::forward<U>(v);
        return *this;
    }

    T& get() { return value_; }
    const T& get() const { return value_; }
    decltype(auto) operator*() {
        if constexpr (std::is_pointer_v<T>)
            return *value_;
        else
            return (value_);
    }
    decltype(auto) operator*() const {
        if constexpr (std::is_pointer_v<T>)
            return *value_;
        else
            return (value_);
    }
    auto operator->() {
        if constexpr (std::is_pointer_v<T>)
            return value_;
        else
            return &value_;
    }
    auto operator->() const {
        if constexpr (std::is_pointer_v<T>)
            return value_;
        else
            return &value_;
    }
    template <class U>
    bool operator==(const U& other) const requires requires(const T& a, const U& b) {
        a == b;
    }
    { return value_ == other; }
    // A handle inside (Ref, shared_ptr, std::function) tests like the handle: if (ref_), !ref_.
    explicit operator bool() const requires(!std::is_scalar_v<T> && std::is_constructible_v<bool, const T&>) {
        return static_cast<bool>(value_);
    }
    operator T&() { return value_; }
    operator const T&() const { return value_; }

private:
    T value_{Init...};
};

}  // namespace anvil
