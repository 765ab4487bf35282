// Widget geometry, alpha inheritance and anchoring.
#include "engine/ui/widget.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"

namespace anvil {

namespace {
std::uint32_t gManualPass = 0x80000000u;  // passes of updateAnchors() calls, apart from the module's
}

const EnumInfo& reflectEnum(UIAnchorUpdate) {
    return enumNames<UIAnchorUpdate>(
        "UIAnchorUpdate", {{"OnEnable", UIAnchorUpdate::OnEnable}, {"OnUpdate", UIAnchorUpdate::OnUpdate}});
}

void UIWidget::reflect(TypeBuilder<UIWidget>& t) {
    t.field("width", &UIWidget::width_);
    t.field("height", &UIWidget::height_);
    t.limit("width", -16384, 16384);  // pixels of the design screen (828 x 1792)
    t.limit("height", -16384, 16384);
    t.field("pivot", &UIWidget::pivot_);
    t.field("depth", &UIWidget::depth_);
    t.field("color", &UIWidget::color_);
    t.field("takesInput", &UIWidget::takesInput_);
    t.field("leftAnchor", &UIWidget::leftAnchor_);
    t.field("bottomAnchor", &UIWidget::bottomAnchor_);
    t.field("rightAnchor", &UIWidget::rightAnchor_);
    t.field("topAnchor", &UIWidget::topAnchor_);
    t.field("anchorUpdate", &UIWidget::anchorUpdate_);
}

// A negative size becomes 0, which keeps localRect() from turning inside out.
void UIWidget::setWidth(int w) {
    width_ = std::max(0, w);
}
void UIWidget::setHeight(int h) {
    height_ = std::max(0, h);
}

float UIWidget::finalAlpha() const {
    if (!attached()) return color_.a;
    float a = color_.a;
    const GameObject* o = &gameObject();
    if (auto* p = o->getComponent<UIPanel>(); p && p->enabled()) a *= p->alpha();
    for (o = o->parentObject(); o; o = o->parentObject()) {
        // Stops before reading the root object, so a widget or panel placed on the root itself
        // does not count.
        if (o->getComponent<UIRootBase>()) break;
        if (auto* w = o->getComponent<UIWidget>(); w && w->enabled()) a *= w->alpha();
        if (auto* p = o->getComponent<UIPanel>(); p && p->enabled()) a *= p->alpha();
    }
    return a;
}

// Changes one edge and leaves the other three alone. With a target the new rectangle is applied at
// once; with null the edge is released and the widget stays where it is.
void UIWidget::setAnchor(UIEdge e, GameObject* target, float relative, int absolute) {
    UIAnchor& a = *anchorSlot(e);
    a.target.reset(target);
    a.relative = relative;
    a.absolute = absolute;
    anchorsDirty_ = true;
    if (target) updateAnchors();
}

void UIWidget::setAnchor(GameObject* target, int left, int bottom, int right, int top) {
    if (!target) {
        clearAnchors();
        return;
    }
    // Left and bottom attach to the target's low side, right and top to its high side. Offsets of
    // 10, 10, -10, -10 therefore inset the widget by 10 on each side.
    const float rel[4] = {0, 0, 1, 1};
    const int abs[4] = {left, bottom, right, top};
    for (int i = 0; i < 4; ++i) {
        UIAnchor& a = *anchorSlot(static_cast<UIEdge>(i));
        a.target.reset(target);
        a.relative = rel[i];
        a.absolute = abs[i];
    }
    anchorsDirty_ = true;
    updateAnchors();
}

// Only the links are reset; the size and position last computed from them remain.
void UIWidget::clearAnchors() {
    for (int i = 0; i < 4; ++i) *anchorSlot(static_cast<UIEdge>(i)) = UIAnchor{};
}

bool UIWidget::isAnchored() const {
    return leftAnchor_.isSet() || bottomAnchor_.isSet() || rightAnchor_.isSet() || topAnchor_.isSet();
}

void UIWidget::updateAnchors() {
    if (!attached()) return;
    // A fresh pass number is needed, or applyAnchors() would take the widget as already done and
    // return.
    applyAnchors(++gManualPass, false);
}

void UIWidget::onEnable() {
    // Only marks the widget; the rectangle changes when anchors are next applied.
    anchorsDirty_ = true;
}

// A widget that is hidden or about to be freed leaves the module's lists at once, so pointers
// later in the same frame, and hit tests before the next layout, never reach it.
void UIWidget::onDisable() {
    if (!inWorld()) return;
    if (UIModule* m = engine().module<UIModule>()) m->forget(*this);
}

// The pivot is the local origin: a 100 x 40 widget with pivot (0.5, 0.5) spans (-50, -20) to (50,
// 20).
Vec4 UIWidget::localRect() const {
    float w = float(width_), h = float(height_);
    float x0 = -pivot_.x * w, y0 = -pivot_.y * h;
    return {x0, y0, x0 + w, y0 + h};
}

// Corners run bottom-left, top-left, top-right, bottom-right. A detached widget gives them in
// local space.
std::array<Vec3, 4> UIWidget::worldCorners() const {
    Vec4 r = localRect();
    std::array<Vec3, 4> c{Vec3(r.x, r.y, 0), Vec3(r.x, r.w, 0), Vec3(r.z, r.w, 0), Vec3(r.z, r.y, 0)};
    if (!attached()) return c;
    Mat4 m = transform().localToWorldMatrix();
    for (auto& p : c) p = Vec3(m * Vec4(p, 1.0f));
    return c;
}

// Uses the widget's rectangle if there is one, else a root's virtual screen, else a single point.
// For a point the relative part of an anchor has no effect, and only the offset counts.
std::array<Vec3, 4> uiTargetCorners(const GameObject& target) {
    if (auto* w = target.getComponent<UIWidget>()) return w->worldCorners();
    Mat4 m = target.transform().localToWorldMatrix();
    if (auto* root = target.getComponent<UIRootBase>()) {
        Vec2 s = root->virtualSize() * 0.5f;
        std::array<Vec3, 4> c{Vec3(-s.x, -s.y, 0), Vec3(-s.x, s.y, 0), Vec3(s.x, s.y, 0), Vec3(s.x, -s.y, 0)};
        for (auto& p : c) p = Vec3(m * Vec4(p, 1.0f));
        return c;
    }
    Vec3 p = target.transform().position();
    return {p, p, p, p};
}

// Works out the four edges in the parent's space, then turns them back into a size and a local
// position. Targets that are due are placed first by recursion, so the order in which widgets are
// visited does not matter.
void UIWidget::applyAnchors(std::uint32_t pass, bool force) {
    if (anchorPass_ == pass) return;  // done this pass (also breaks anchor cycles)
    // Must be set before the recursion below. If A follows B and B follows A, the inner call on A
    // returns at once and B is placed from A's old rectangle.
    anchorPass_ = pass;
    anchorsDirty_ = false;
    if (!isAnchored()) return;

    Transform* parent = transform().parent();
    Mat4 toParent = parent ? parent->worldToLocalMatrix() : Mat4(1.0f);
    Vec3 pos = transform().localPosition();
    Vec4 r = localRect();
    // Order is left, bottom, right, top, as for the anchor slots; edges without a usable target
    // keep these values.
    float edge[4] = {pos.x + r.x, pos.y + r.y, pos.x + r.z, pos.y + r.w};
    bool set[4] = {false, false, false, false};

    for (int i = 0; i < 4; ++i) {
        const UIAnchor& a = *anchorSlot(static_cast<UIEdge>(i));
        GameObject* target = a.target.get();
        if (!target) continue;  // a target that is gone leaves the edge where it is
        if (target == &gameObject()) continue;
        // A target due this pass is placed first; one that is not keeps where it is (a tweened
        // position of an OnEnable-anchored target must not snap back because a child follows it).
        if (auto* tw = target->getComponent<UIWidget>(); tw && tw->isAnchored() && tw->anchorsDue(force))
            tw->applyAnchors(pass, force);
        auto corners = uiTargetCorners(*target);
        // Takes the extent of all four corners, since a rotated or mirrored target need not have
        // its first corner lowest.
        float lo = INFINITY, hi = -INFINITY;
        const bool horizontal = (i == 0 || i == 2);
        for (auto& c : corners) {
            Vec3 q = Vec3(toParent * Vec4(c, 1.0f));
            float v = horizontal ? q.x : q.y;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // For a target from 0 to 200, relative 1 and absolute -10 put the edge at 190.
        edge[i] = lo + (hi - lo) * a.relative + float(a.absolute);
        set[i] = true;
    }
    // An edge without an anchor keeps the size: it follows the anchored edge opposite it.
    for (int axis = 0; axis < 2; ++axis) {
        int lo = axis, hi = axis + 2;
        float size = axis == 0 ? float(width_) : float(height_);
        // With only the left edge anchored at 20 and a width of 80, the right edge moves to 100.
        // With both anchored the widget stretches, and with neither the axis stays put.
        if (set[lo] && !set[hi]) edge[hi] = edge[lo] + size;
        if (set[hi] && !set[lo]) edge[lo] = edge[hi] - size;
    }
    // Sizes are whole units, and edges that have crossed give 0 rather than a negative size.
    width_ = std::max(0, static_cast<int>(std::lround(edge[2] - edge[0])));
    height_ = std::max(0, static_cast<int>(std::lround(edge[3] - edge[1])));
    // Reverses localRect(): edges at 20 and 100 with pivot 0.5 put the position at 60. The z
    // coordinate is kept.
    pos.x = edge[0] + (edge[2] - edge[0]) * pivot_.x;
    pos.y = edge[1] + (edge[3] - edge[1]) * pivot_.y;
    transform().setLocalPosition(pos);
    ++anchorApplications_;
}

}  // namespace anvil
