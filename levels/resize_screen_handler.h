// ResizeScreenHandler: turns the device screen size into the UI's virtual size and reports
// changes. The UI root scales the UI to a fixed virtual height; this derives the matching
// virtual width and the scale against the design width, so views can lay out their bars for
// any aspect ratio.
#pragma once

#include <functional>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/transient.h"

namespace anvil {
class UIRoot;
}

namespace Korvel {

struct VirtualScreen {
    float width = 0;
    float height = 0;
    float scale = 0;
};

// Virtual size of a screen of aPixelWidth x aPixelHeight under a UI root whose active height
// is aActiveHeight, rounded up to whole units, and the scale against aDesignWidth.
VirtualScreen ComputeVirtualScreen(float aActiveHeight, int aPixelWidth, int aPixelHeight, int aDesignWidth);

class ResizeScreenHandler : public anvil::Component {
    ANVIL_COMPONENT(ResizeScreenHandler)
public:
    using ResizeCallback = std::function<void(anvil::Vec2, float)>;

    ResizeScreenHandler() = default;
    ResizeScreenHandler(const ResizeScreenHandler&) = default;  // the subscribers and the size stay behind

    static void reflect(anvil::TypeBuilder<ResizeScreenHandler>& t) {
        t.field("defaultScreenWidth", &ResizeScreenHandler::defaultScreenWidth);
        t.field("defaultScreenHeight", &ResizeScreenHandler::defaultScreenHeight);
        t.limit("defaultScreenWidth", 1, 16384);  // virtual units; the screen's scale divides by them
        t.limit("defaultScreenHeight", 1, 16384);
    }

    anvil::Event<anvil::Vec2, float> EventResized;

    // Configured design resolution in virtual units.
    std::int32_t defaultScreenWidth = 828;
    std::int32_t defaultScreenHeight = 1792;

    // Subscribes the callback to EventResized for good.
    ResizeScreenHandler& OnResizeEvent(ResizeCallback aCallback);

    float Width() const { return _width; }
    float Height() const { return _height; }
    float Scale() const { return _scale; }

protected:
    void onCreate() override;
    void onLateUpdate() override;

private:
    anvil::Transient<anvil::Transform*> _t;
    anvil::Transient<anvil::Ref<anvil::UIRoot>> _uiRoot;
    anvil::Transient<int, -1> _prevWidth;
    anvil::Transient<int, -1> _prevHeight;
    anvil::Transient<float, 828> _width;
    anvil::Transient<float, 1792> _height;
    anvil::Transient<float> _scale;
};

}  // namespace Korvel
