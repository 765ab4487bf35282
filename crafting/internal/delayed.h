// Delayed calls that belong to a station component: the framework's delayed calls are never
// cancelled, so each one holds a weak handle to its component and does nothing once the
// component (or the whole station) is gone.
#pragma once

#include <utility>

#include "engine/core/ref.h"
#include "framework/core/delayed_call.h"

namespace Korvel::FpsEngine::ECS::detail {

template <class T, class Fn>
void CallLater(T* aSelf, float aSeconds, Fn&& aFn) {
    anvil::Ref<T> self(aSelf);
    Hivekit::Core::HiveDelayed::Call(aSeconds, [self, fn = std::forward<Fn>(aFn)]() mutable {
        if (T* s = self.get()) fn(*s);
    });
}

}  // namespace Korvel::FpsEngine::ECS::detail
