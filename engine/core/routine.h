// Waiting routines: C++20 coroutines owned by a component.
//
//   anvil::Routine Blink(...) { co_await anvil::Wait::Seconds(0.6f); ... }
//   startRoutine(Blink(...));
//
// A routine runs at once up to its first wait; the engine resumes it in the frame's routine slot.
// It stops when its owner is destroyed or deactivated. Waiting allocates nothing per frame: the
// wait is stored in the coroutine's promise when it suspends.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
#else
// The browser build's library (emscripten 3.1's libc++) has the coroutine types only under
// std::experimental, where its clang also looks for them.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace anvil {

enum class WaitKind : std::uint8_t { None, Seconds, RealSeconds, NextFrame, Until };

struct WaitState {
    WaitKind kind = WaitKind::None;
    double remaining = 0;          // seconds still to wait (Seconds, RealSeconds)
    std::uint64_t frameStamp = 0;  // frame in which the wait began; it is first checked in the next one
    std::function<bool()> condition;
};

class Routine {
public:
    struct promise_type {
        WaitState wait;
        std::exception_ptr error;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }
    Handle release() { return std::exchange(handle_, {}); }
    bool valid() const { return bool(handle_); }

private:
    Handle handle_;
};

// Identifies a started routine, to stop it or ask whether it has finished.
struct RoutineId {
    std::uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const RoutineId&) const = default;
};

namespace detail {
// Set by the engine while a routine runs: the frame the wait starts in.
std::uint64_t currentFrameForWaits();

struct WaitAwaiter {
    WaitState state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        state.frameStamp = currentFrameForWaits();
        h.promise().wait = std::move(state);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

namespace Wait {
// Scaled game time; never resumes while the time scale is 0.
inline detail::WaitAwaiter Seconds(float seconds) {
    return {{WaitKind::Seconds, double(seconds), 0, {}}};
}
// Unscaled time.
inline detail::WaitAwaiter RealSeconds(float seconds) {
    return {{WaitKind::RealSeconds, double(seconds), 0, {}}};
}
inline detail::WaitAwaiter NextFrame() {
    return {{WaitKind::NextFrame, 0, 0, {}}};
}
// Checked once per frame from the next frame on.
inline detail::WaitAwaiter Until(std::function<bool()> condition) {
    return {{WaitKind::Until, 0, 0, std::move(condition)}};
}
inline detail::WaitAwaiter While(std::function<bool()> condition) {
    return Until([c = std::move(condition)] { return !c(); });
}
}  // namespace Wait

}  // namespace anvil
