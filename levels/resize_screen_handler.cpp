// ResizeScreenHandler: screen size to the UI's virtual size, reported on change.
#include "levels/resize_screen_handler.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/root.h"
#include "framework/log/a.h"

namespace Korvel {

// Maps device pixels to the UI's virtual units and tells subscribers when the screen size changes.
// onCreate finds the UI root; onLateUpdate then polls the screen, passes the root's active height
// to ComputeVirtualScreen, stores the result and invokes EventResized. With active height 1792, a
// 621x896 screen and design width 828, one pixel is 2 units, giving 1242x1792 and scale 1.5; a
// design width of 0 gives scale 0.
VirtualScreen ComputeVirtualScreen(float aActiveHeight, int aPixelWidth, int aPixelHeight, int aDesignWidth) {
    VirtualScreen s;
    if (aPixelWidth <= 0 || aPixelHeight <= 0) return s;  // a minimised window has no size to lay out
    const float perPixel = aActiveHeight / static_cast<float>(aPixelHeight);
    s.width = std::ceil(perPixel * static_cast<float>(aPixelWidth));
    s.height = std::ceil(perPixel * static_cast<float>(aPixelHeight));
    s.scale = aDesignWidth > 0 ? s.width / static_cast<float>(aDesignWidth) : 0.0f;
    return s;
}

ResizeScreenHandler& ResizeScreenHandler::OnResizeEvent(ResizeCallback aCallback) {
    EventResized.add(std::move(aCallback));
    return *this;
}

void ResizeScreenHandler::onCreate() {
    _uiRoot = engine().findObjectOfType<anvil::UIRoot>(true);
    A::Assert(!*_uiRoot, "Can't find UIRoot on the scene.", "ResizeScreenHandler");
    _t = &transform();
    // No real screen is -1 wide, so the first late update with a usable area reports a size.
    _prevWidth = -1;
    _prevHeight = -1;
    _width = static_cast<float>(defaultScreenWidth);
    _height = static_cast<float>(defaultScreenHeight);
}

void ResizeScreenHandler::onLateUpdate() {
    const anvil::Screen& screen = engine().screen();
    const int w = screen.width(), h = screen.height();
    if (w == _prevWidth && h == _prevHeight) return;
    if (w <= 0 || h <= 0) return;  // keep the last layout while the window has no area
    // Without a UI root the design height stands in, so a size is still reported.
    const float activeHeight =
        _uiRoot ? static_cast<float>((*_uiRoot)->activeHeight()) : static_cast<float>(defaultScreenHeight);
    const VirtualScreen s = ComputeVirtualScreen(activeHeight, w, h, defaultScreenWidth);
    _width = s.width;
    _height = s.height;
    _scale = s.scale;
    EventResized.invoke(anvil::Vec2(_width, _height), _scale);
    _prevWidth = w;
    _prevHeight = h;
}

}  // namespace Korvel
