// Slider value, visuals and pointer input.
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/transform.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"

namespace anvil {

// Turns a stored number into a clamped slider value, a fill and a handle, and turns pointer
// positions back into that number. Every setter ends in setValueWithoutNotify(), which clamps,
// stores and redraws; setValue() adds the event. Presses and drags convert the current touch to a
// fraction of the track and go through setValue() too, so input and code raise the same event.
const EnumInfo& reflectEnum(UISliderDirection) {
    return enumNames<UISliderDirection>("UISliderDirection",
                                        {{"LeftToRight", UISliderDirection::LeftToRight},
                                         {"RightToLeft", UISliderDirection::RightToLeft},
                                         {"BottomToTop", UISliderDirection::BottomToTop},
                                         {"TopToBottom", UISliderDirection::TopToBottom}});
}

void UISlider::reflect(TypeBuilder<UISlider>& t) {
    t.field("minValue", &UISlider::minValue_);
    t.field("maxValue", &UISlider::maxValue_);
    t.field("value", &UISlider::value_);
    t.field("wholeNumbers", &UISlider::wholeNumbers_);
    t.field("direction", &UISlider::direction_);
    t.field("fill", &UISlider::fill_);
    t.field("handle", &UISlider::handle_);
    t.field("interactable", &UISlider::interactable_);
}

void UISlider::setRange(float min, float max) {
    if (max < min) std::swap(min, max);
    minValue_ = min;
    maxValue_ = max;
    setValue(value_);
}

float UISlider::clampValue(float v) const {
    float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
    // std::clamp passes NaN through, so NaN and both infinities become the low end first.
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (wholeNumbers_) v = std::round(v);
    return v;
}

// Clamps on reading as well, because reflection and setWholeNumbers() can change the fields
// without adjusting value_.
float UISlider::value() const {
    return clampValue(value_);
}

void UISlider::setValueWithoutNotify(float v) {
    value_ = clampValue(v);
    updateVisuals();
}

void UISlider::setValue(float v) {
    float before = value();
    setValueWithoutNotify(v);
    // Compares clamped values: on a 0 to 1 slider already at 1, setting 1.5 raises nothing.
    // Listeners run after the visuals are updated.
    if (value_ != before) valueChanged.invoke(value_);
}

float UISlider::normalizedValue() const {
    float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
    // An empty range yields 0 instead of dividing by zero.
    return hi > lo ? (value() - lo) / (hi - lo) : 0.0f;
}

void UISlider::updateVisuals() {
    if (!attached()) return;
    float t = normalizedValue();
    bool horizontal =
        direction_ == UISliderDirection::LeftToRight || direction_ == UISliderDirection::RightToLeft;
    bool reversed =
        direction_ == UISliderDirection::RightToLeft || direction_ == UISliderDirection::TopToBottom;
    UIWidget* track = getComponent<UIWidget>();

    if (UIWidget* f = fill_.get()) {
        if (auto* s = dynamic_cast<UISprite*>(f); s && s->type() == UISpriteType::Filled) {
            // A filled sprite keeps its size and position; only the fill amount changes.
            s->setFillAmount(t);
        } else if (track && f != track) {
            // The track's extent along the axis, in the fill's parent space.
            Transform* parent = f->transform().parent();
            Mat4 toParent = parent ? parent->worldToLocalMatrix() : Mat4(1.0f);
            float lo = INFINITY, hi = -INFINITY;
            // Takes the extremes of all the corners, since rotation or negative scale can put any
            // of them at either end.
            for (const Vec3& c : track->worldCorners()) {
                Vec3 q(toParent * Vec4(c, 1.0f));
                float v = horizontal ? q.x : q.y;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            float length = (hi - lo) * t;
            int size = int(std::lround(length));
            Vec3 p = f->transform().localPosition();
            // Uses the rounded size so a reversed fill stays on the high edge. With a track from
            // -100 to 100 and t = 0.25, size is 50 and start is 50; a pivot of 0.5 then places the
            // fill at 75.
            float start = reversed ? hi - float(size) : lo;
            if (horizontal) {
                f->setWidth(size);
                p.x = start + f->pivot().x * float(size);
            } else {
                f->setHeight(size);
                p.y = start + f->pivot().y * float(size);
            }
            f->transform().setLocalPosition(p);
        }
    }
    if (Transform* h = handle_.get(); h && track) {
        Vec4 r = track->localRect();
        float u = reversed ? 1 - t : t;
        Vec3 local = horizontal ? Vec3(r.x + (r.z - r.x) * u, (r.y + r.w) * 0.5f, 0)
                                : Vec3((r.x + r.z) * 0.5f, r.y + (r.w - r.y) * u, 0);
        Vec3 world = track->transform().transformPoint(local);
        // Only the world coordinate along the slider's axis is replaced, so the handle keeps its
        // own offset across the track and its depth.
        Vec3 p = h->position();
        if (horizontal)
            p.x = world.x;
        else
            p.y = world.y;
        h->setPosition(p);
    }
}

void UISlider::setFromPointer() {
    const UITouch* touch = UICamera::currentTouch();
    UIWidget* track = getComponent<UIWidget>();
    UIRootBase* root = gameObject().getComponentInParent<UIRootBase>();
    // The touch is null outside a delivery, so this works only from within a pointer handler.
    if (!touch || !track || !root) return;
    Vec2 ui = root->screenToUI(touch->position);
    Vec3 world = root->transform().transformPoint(Vec3(ui, 0));
    Vec3 local = track->transform().inverseTransformPoint(world);
    Vec4 r = track->localRect();
    bool horizontal =
        direction_ == UISliderDirection::LeftToRight || direction_ == UISliderDirection::RightToLeft;
    bool reversed =
        direction_ == UISliderDirection::RightToLeft || direction_ == UISliderDirection::TopToBottom;
    float len = horizontal ? r.z - r.x : r.w - r.y;
    if (len <= 0) return;
    float t = std::clamp(horizontal ? (local.x - r.x) / len : (local.y - r.y) / len, 0.0f, 1.0f);
    // Mirrors the reversal in updateVisuals(): pressing at 50 on that reversed track gives t =
    // 0.75, stored as 0.25.
    setNormalizedValue(reversed ? 1 - t : t);
}

void UISlider::onPointerPress(bool down) {
    if (down && interactable_) setFromPointer();
}

// Ignores the delta and reads the absolute position again, so clamping and rounding cannot build
// up drift during a drag.
void UISlider::onPointerDrag(Vec2) {
    if (interactable_) setFromPointer();
}

}  // namespace anvil
