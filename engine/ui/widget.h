// UIWidget: the base of everything the UI toolkit lays out, draws and hit-tests. A widget is a
// rectangle of whole UI units around its transform's origin (placed by its pivot), with a depth,
// a colour whose alpha multiplies down the tree, an optional anchor for each edge, and a flag
// that says whether it takes pointer input. Plain widgets draw nothing; sprites and labels do.
#pragma once

#include <array>
#include <cstdint>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/math.h"

namespace anvil {

class UIGeometry;
struct UIDrawContext;

enum class UIEdge : std::uint8_t { Left, Bottom, Right, Top };

// One edge anchored to a side of a target: the point `relative` of the way across the target
// (0 = its left / bottom side, 1 = its right / top side) plus `absolute` whole UI units.
struct UIAnchor {
    Ref<GameObject> target;
    float relative = 0;
    std::int32_t absolute = 0;
    bool isSet() const { return target.wasSet(); }
    static void reflect(TypeBuilder<UIAnchor>& t) {
        t.field("target", &UIAnchor::target);
        t.field("relative", &UIAnchor::relative);
        t.field("absolute", &UIAnchor::absolute);
    }
};

// When anchors are re-applied. They are always applied when enabled, when set, and when the
// screen size changes; OnUpdate also follows targets that move every frame.
enum class UIAnchorUpdate : std::uint8_t { OnEnable, OnUpdate };
const EnumInfo& reflectEnum(UIAnchorUpdate);

class UIWidget : public Component {
    ANVIL_COMPONENT(UIWidget)
public:
    UIWidget() = default;
    UIWidget(const UIWidget&) = default;

    static void reflect(TypeBuilder<UIWidget>& t);

    // Size in whole UI units (never negative).
    int width() const { return width_; }
    int height() const { return height_; }
    void setWidth(int w);
    void setHeight(int h);
    void setSize(int w, int h) {
        setWidth(w);
        setHeight(h);
    }
    Vec2 size() const { return Vec2(float(width_), float(height_)); }

    // Where the transform's origin sits in the rectangle: (0, 0) bottom-left, (1, 1) top-right.
    Vec2 pivot() const { return pivot_; }
    void setPivot(Vec2 p) { pivot_ = p; }

    // Draw order: higher depths are drawn later and hit first (within the same panel).
    int depth() const { return depth_; }
    void setDepth(int d) { depth_ = d; }

    // Colour; its alpha is the widget's own alpha.
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    float alpha() const { return color_.a; }
    void setAlpha(float a) { color_.a = a; }
    // Own alpha times the alpha of every widget and panel above it.
    float finalAlpha() const;

    // Whether the widget catches pointers; widgets that do not let them pass to what lies behind.
    bool takesInput() const { return takesInput_; }
    void setTakesInput(bool v) { takesInput_ = v; }

    // Anchors. The four-edge form uses relative points 0, 0, 1, 1 (left, bottom, right, top) of
    // the target; offsets are in whole units. A null target clears the anchors.
    const UIAnchor& anchor(UIEdge e) const { return *anchorSlot(e); }
    void setAnchor(UIEdge e, GameObject* target, float relative, int absolute);
    void setAnchor(GameObject* target, int left, int bottom, int right, int top);
    void clearAnchors();
    bool isAnchored() const;
    UIAnchorUpdate anchorUpdate() const { return anchorUpdate_; }
    void setAnchorUpdate(UIAnchorUpdate u) { anchorUpdate_ = u; }
    // Applies the anchors now (targets first, when they are anchored themselves).
    void updateAnchors();

    // Rectangle in the widget's own space: (xMin, yMin, xMax, yMax).
    Vec4 localRect() const;
    // The four corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec3, 4> worldCorners() const;

    // Geometry in the widget's local space; the base widget draws nothing.
    virtual void buildGeometry(UIGeometry& /*out*/, const UIDrawContext& /*ctx*/) {}
    // Called once per layout pass before anchoring and drawing (labels that size themselves).
    virtual void updateLayout() {}

    // Anchor targets inside a copied tree follow to the copies.
    void remapReferences(const RefRemap& map) override {
        leftAnchor_.target.remap(map);
        bottomAnchor_.target.remap(map);
        rightAnchor_.target.remap(map);
        topAnchor_.target.remap(map);
    }

    // Bumped by the toolkit each layout pass that applied anchors; for tests and tools.
    std::uint32_t anchorApplications() const { return anchorApplications_; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class UIModule;
    // `force`: a pass that re-applies every anchor (the screen size changed).
    void applyAnchors(std::uint32_t pass, bool force);
    bool anchorsDue(bool force) const {
        return force || anchorsDirty_ || anchorUpdate_ == UIAnchorUpdate::OnUpdate;
    }
    UIAnchor* anchorSlot(UIEdge e) {
        UIAnchor* slots[4] = {&leftAnchor_, &bottomAnchor_, &rightAnchor_, &topAnchor_};
        return slots[static_cast<int>(e)];
    }
    const UIAnchor* anchorSlot(UIEdge e) const { return const_cast<UIWidget*>(this)->anchorSlot(e); }

    std::int32_t width_ = 100;
    std::int32_t height_ = 100;
    Vec2 pivot_{0.5f, 0.5f};
    std::int32_t depth_ = 0;
    Color color_ = Color::white();
    bool takesInput_ = false;
    UIAnchor leftAnchor_, bottomAnchor_, rightAnchor_, topAnchor_;
    UIAnchorUpdate anchorUpdate_ = UIAnchorUpdate::OnEnable;

    bool anchorsDirty_ = true;
    std::uint32_t anchorPass_ = 0;  // layout pass in which the anchors were last applied
    std::uint32_t anchorApplications_ = 0;
    std::uint32_t listedPass_ = 0;   // the module's layout pass that last listed this widget
    std::uint32_t listedIndex_ = 0;  // its place in that pass's draw order
};

// The rectangle an anchor target offers, in world space corners (bottom-left, top-left,
// top-right, bottom-right): a widget's rectangle, a UI root's virtual screen, or a point.
std::array<Vec3, 4> uiTargetCorners(const GameObject& target);

}  // namespace anvil
