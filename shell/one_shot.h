// One-shot callbacks: a std::function that is cleared as it fires, so a callback that sets a new
// one (or fires again from inside) never runs the old one twice.
#pragma once

#include <functional>
#include <utility>

namespace Korvel {

// Clears aCallback, then calls what it held (nothing when it was empty).
inline void RunOnce(std::function<void()>& aCallback) {
    auto callback = std::move(aCallback);
    aCallback = nullptr;
    if (callback) callback();
}

}  // namespace Korvel
