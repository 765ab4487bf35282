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
    // Configuration only: the subscribers and the remembered size stay behind.
    ResizeScreenHandler(const ResizeScreenHandler& other);

    static void reflect(anvil::TypeBuilder<ResizeScreenHandler>& t) {
        t.field("defaultScreenWidth", &ResizeScreenHandler::defaultScreenWidth);
        t.field("defaultScreenHeight", &ResizeScreenHandler::defaultScreenHeight);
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
    anvil::Transform* _t = nullptr;
    anvil::Ref<anvil::UIRoot> _uiRoot;
    int _prevWidth = -1;
    int _prevHeight = -1;
    float _width = 828;
    float _height = 1792;
    float _scale = 0;
};

}  // namespace Korvel
