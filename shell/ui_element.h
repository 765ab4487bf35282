// UIElement: the base of every screen view. A view is a component on a scene object under the UI
// root; it owns the widgets, tweens and button events of its screen and knows nothing of the
// game's state. Its widget and alpha can be used before its creation step has run.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/transient.h"

namespace anvil {
class UIWidget;
}

namespace Korvel {

class UIElement : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(UIElement)
public:
    UIElement() = default;
    UIElement(const UIElement&) = default;

    anvil::UIWidget* Widget();
    float Alpha();
    void Alpha(float aValue);
    virtual bool Active() const { return _active; }
    // Stores the value and activates or deactivates the view's scene object.
    virtual void Active(bool aValue);

    // Stretches the widget over aObject: each edge to the matching side of aObject plus its offset
    // (relative points 0, 0, 1, 1; offsets rounded to whole units).
    void SetAnchor(anvil::GameObject& aObject, float aLeft, float aTop, float aRight, float aBottom);
    // Anchors the widget at the relative points aLeft, aBottom, aRight, aTop of aObject with
    // offsets that keep its current size centred on aPosition.
    void SetAnchor(anvil::GameObject& aObject, anvil::Vec2 aPosition, float aLeft, float aTop, float aRight,
                   float aBottom);

protected:
    // The creation step; views that override it call the base first.
    void onCreate() override;

    // Run-time, found again by a copy when it is created.
    anvil::Transient<anvil::UIWidget*> _widget;  // on the same object: lives as long as this component
    anvil::Transient<anvil::Transform*> _t;
    anvil::Transient<bool> _active;

private:
    void Initialize();
    anvil::Transient<bool> _isInitialized;
};

}  // namespace Korvel
