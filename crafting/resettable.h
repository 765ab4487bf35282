// IResettable: a component of the crafting station that can go back to its state before the
// first pick (after a failed merge or a cancel).
#pragma once

namespace Korvel::FpsEngine::ECS::Interfaces {

class IResettable {
public:
    virtual ~IResettable() = default;
    virtual void Reset() = 0;
};

}  // namespace Korvel::FpsEngine::ECS::Interfaces
