// UIPanel: groups the widgets below it into one draw layer. Widgets sort first by the depth of
// the nearest panel above them, then by their own depth, so a whole screen can be put in front of
// another by one number. A panel can clip its widgets (drawing and hit-testing) to a rectangle,
// and its alpha multiplies into everything below it.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"

namespace anvil {

class UIPanel : public Component {
    ANVIL_COMPONENT(UIPanel)
public:
    UIPanel() = default;
    UIPanel(const UIPanel&) = default;
    static void reflect(TypeBuilder<UIPanel>& t) {
        t.field("depth", &UIPanel::depth_);
        t.field("alpha", &UIPanel::alpha_);
        t.field("clipping", &UIPanel::clipping_);
        t.field("clipRegion", &UIPanel::clipRegion_);
    }

    int depth() const { return depth_; }
    void setDepth(int d) { depth_ = d; }
    float alpha() const { return alpha_; }
    void setAlpha(float a) { alpha_ = a; }
    bool clipping() const { return clipping_; }
    void setClipping(bool c) { clipping_ = c; }
    // Clip rectangle in the panel's own space: centre x, centre y, width, height.
    Vec4 clipRegion() const { return clipRegion_; }
    void setClipRegion(Vec4 r) { clipRegion_ = r; }

private:
    std::int32_t depth_ = 0;
    float alpha_ = 1;
    bool clipping_ = false;
    Vec4 clipRegion_{0, 0, 100, 100};
};

}  // namespace anvil
