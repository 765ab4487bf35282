// IController: a screen's controller. It is a plain object and a system of the menu; it builds
// its view from a template when added and offers the screen's operations.
#pragma once

namespace Korvel {

class IController {
public:
    virtual ~IController() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

}  // namespace Korvel
