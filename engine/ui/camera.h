// UICamera: the component that turns pointers into UI notifications. Each frame, in the engine's
// input slot, every pointer is hit-tested against the widgets that take input, front-most first;
// the hit widget's object hears hover over and out, press and release, click (release on the
// widget pressed, within the drag threshold) and drags (deltas in screen pixels), each with the
// pointer's id readable through currentTouch() while it is delivered. One enabled camera serves
// all UI roots; a second one is ignored while the first is enabled.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/ui/pointer.h"

namespace anvil {

class UICamera : public Component {
    ANVIL_COMPONENT(UICamera)
public:
    UICamera() = default;
    UICamera(const UICamera&) = default;
    static void reflect(TypeBuilder<UICamera>& t) {
        t.field("mouseDragThreshold", &UICamera::mouseDragThreshold_);
        t.field("touchDragThreshold", &UICamera::touchDragThreshold_);
        t.field("eventMask", &UICamera::eventMask_);
    }

    // The pointer whose notification is being delivered; null outside a delivery.
    static const UITouch* currentTouch();
    // Its id, or kNoPointer outside a delivery.
    static int currentTouchId();

    // How far (pixels at a DPI scale of 1; scaled by Screen::dpiScale) a pointer may move from
    // where it went down and still click.
    float mouseDragThreshold() const { return mouseDragThreshold_; }
    void setMouseDragThreshold(float px) { mouseDragThreshold_ = px; }
    float touchDragThreshold() const { return touchDragThreshold_; }
    void setTouchDragThreshold(float px) { touchDragThreshold_ = px; }
    // Layers whose widgets receive pointers (bit per layer; all by default).
    std::int32_t eventMask() const { return eventMask_; }
    void setEventMask(std::int32_t m) { eventMask_ = m; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    float mouseDragThreshold_ = 4;
    float touchDragThreshold_ = 24;
    std::int32_t eventMask_ = -1;
};

}  // namespace anvil
