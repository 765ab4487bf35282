#include "overlays/touch_stick.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"
#include "engine/ui/camera.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/delayed_call.h"
#include "framework/log/a.h"
#include "framework/utils/hive_math.h"
#include "levels/resize_screen_handler.h"
#include "shell/object_factory.h"
#include "shell/one_shot.h"
#include "ui/widget_tweens.h"

namespace Korvel {

// ---------------------------------------------------------------------------------------------
// TouchStickView

float TouchStickView::VirtualWidth() const {
    return _resizeScreenHandler ? _resizeScreenHandler->Width() : 828.0f;
}

float TouchStickView::VirtualHeight() const {
    return _resizeScreenHandler ? _resizeScreenHandler->Height() : 1792.0f;
}

float TouchStickView::Angle() const {
    return Hivekit::Utils::HiveAngle::BetweenDeg(_s->_axis);
}

void TouchStickView::Init() {
    State& s = *_s;
    if (s._isInit) return;
    s._isInit = true;
    if (s._stickOffset < 0) s._stickOffset = _stickOffsetConfigured;
    Hivekit::Inject::HiveInject::Inject<TouchStickView>(*this);
    if (_resizeScreenHandler) {
        // The handler keeps its subscribers for good: the callback must outlive this view safely.
        anvil::Ref<TouchStickView> self = this;
        _resizeScreenHandler->OnResizeEvent([self](anvil::Vec2, float) {
            if (TouchStickView* v = self.get(); v && !v->IsTouched()) v->ResetJoystickPosition();
        });
    }
    // The sprites take their shown alpha unless the stick was switched off before this first frame
    // (the game root hides it at start-up, in the frame the view is made).
    const float alpha = s._spritesShown ? maxAlpha : 0.0f;
    if (auto* stick = sprStick.get()) {
        stick->setAlpha(alpha);
        s._stickTransform = &stick->transform();
    }
    if (auto* bg = sprBackground.get()) bg->setAlpha(alpha);
    s._stickPos = anvil::Vec3(0.0f);
    Reset();
    ResetJoystickPosition();
}

void TouchStickView::ResetJoystickPosition() {
    State& s = *_s;
    if (!s._isInit) return;
    s._axis = anvil::Vec2(0.0f);
    s._tweenPosition.kill();
    const float h = VirtualHeight();
    if (anvil::UIWidget* w = Widget())
        s._tweenPosition =
            UIWidgetExtension::DoPosition(*w, anvil::Vec3(0, h * s._stickOffset - h / 2, 0), 0.25f)
                .setEase(anvil::Ease::OutCubic);
    s._isTouched = false;
}

void TouchStickView::StickOffset(float aValue) {
    _s->_stickOffset = aValue;
    ResetJoystickPosition();
}

void TouchStickView::OnPress(bool aValue) {
    State& s = *_s;
    if (!aValue) {
        if (!s._isEnabled || !_resizeScreenHandler || !s._isTouched) return;
        if (anvil::UICamera::currentTouchId() != s._currentTouchID) return;
        s._isTouched = false;
        ResetJoystickPosition();
        if (s._isVisible && s._isEnabled)
            if (anvil::UIWidget* w = Widget()) {
                s._tweenTotalAlpha.kill();
                s._tweenTotalAlpha = UIWidgetExtension::DoAlpha(*w, 0.1f, 0.5f).setEase(anvil::Ease::InCubic);
            }
        EventRelease->invoke();
        RunOnce(s._releaseCallback);
        return;
    }
    if (!s._isEnabled || !_resizeScreenHandler || s._isTouched) return;
    s._tweenTotalAlpha.kill();
    s._tweenPosition.kill();
    if (const anvil::UITouch* touch = anvil::UICamera::currentTouch()) {
        anvil::Engine& e = engine();
        const float sw = static_cast<float>(e.screen().width()), sh = static_cast<float>(e.screen().height());
        const float w = VirtualWidth(), h = VirtualHeight();
        const anvil::Vec2 ui(touch->position.x / sw * w - w / 2, touch->position.y / sh * h - h / 2);
        if (anvil::Transform* c = container.get()) {
            // The base sits under the finger in the root's space; the view itself rests lower down.
            const anvil::Vec3 own = transform().localPosition();
            c->setLocalPosition(anvil::Vec3(ui.x - own.x, ui.y - own.y, c->localPosition().z));
        }
    }
    s._isTouched = true;
    s._currentTouchID = anvil::UICamera::currentTouchId();
    s._deltaPos = anvil::Vec2(0.0f);
    if (s._isVisible && s._isEnabled)
        if (anvil::UIWidget* w = Widget())
            s._tweenTotalAlpha = UIWidgetExtension::DoAlpha(*w, 0.75f, 0.25f).setEase(anvil::Ease::OutCubic);
    EventTouch->invoke();
    RunOnce(s._touchCallback);
}

void TouchStickView::OnDrag(anvil::Vec2 aDelta) {
    State& s = *_s;
    if (!s._isEnabled || !s._isTouched || anvil::UICamera::currentTouchId() != s._currentTouchID) return;
    const float sw = static_cast<float>(engine().screen().width());
    const float scale = sw > 0 ? VirtualWidth() / sw : 1.0f;
    s._deltaPos += aDelta * scale;
    const float a = std::atan2(s._deltaPos.y, s._deltaPos.x);
    s._dist = std::min(std::sqrt(s._deltaPos.x * s._deltaPos.x + s._deltaPos.y * s._deltaPos.y), radius);
    const anvil::Vec3 knob(s._dist * std::cos(a), s._dist * std::sin(a), 0);
    if (s._stickTransform) s._stickTransform->setLocalPosition(knob);
    s._axis = radius > 0 ? anvil::Vec2(knob.x, knob.y) / radius : anvil::Vec2(0.0f);
}

void TouchStickView::onUpdate() {
    State& s = *_s;
    if (s._isTouched || !s._stickTransform) return;
    const float dt = engine().time().deltaTime();
    s._dist = Hivekit::Utils::HiveMath::Lerp(s._dist, 0.0f, 4 * dt);
    const anvil::Vec3 p = s._stickTransform->localPosition();
    const float a = std::atan2(p.y, p.x);
    s._stickTransform->setLocalPosition(
        anvil::Vec3(s._dist * std::cos(a), s._dist * std::sin(a), s._stickPos.z));
}

void TouchStickView::Show() {
    State& s = *_s;
    if (s._isVisible) return;
    s._isVisible = true;
    ResetJoystickPosition();
    anvil::Ref<TouchStickView> self = this;
    Hivekit::Core::HiveDelayed::Call(0.2f, [self] {
        TouchStickView* v = self.get();
        if (!v) return;
        if (anvil::UIWidget* w = v->Widget()) {
            v->_s->_tweenTotalAlpha.kill();
            v->_s->_tweenTotalAlpha = UIWidgetExtension::DoAlpha(*w, 1, 0.1f).setEase(anvil::Ease::OutCubic);
        }
    });
}

void TouchStickView::Hide() {
    State& s = *_s;
    if (!s._isVisible) return;
    s._isVisible = false;
    OnPress(false);
    if (anvil::UIWidget* w = Widget()) {
        s._tweenTotalAlpha.kill();
        s._tweenTotalAlpha = UIWidgetExtension::DoAlpha(*w, 0, 0.1f).setEase(anvil::Ease::InCubic);
    }
}

void TouchStickView::SetEnable(bool aEnable) {
    _s->_isEnabled = aEnable;
    // A switched-off stick lets presses through: the crafting station's taps must not land on it.
    if (anvil::UIWidget* w = Widget()) w->setTakesInput(aEnable);
}

void TouchStickView::SetVisible(bool aVisible) {
    State& s = *_s;
    const float to = aVisible ? maxAlpha : 0.0f;
    s._spritesShown = aVisible;
    s._tweenBackground.kill();
    s._tweenStick.kill();
    if (auto* bg = sprBackground.get()) s._tweenBackground = UISpriteExtension::DoAlpha(*bg, to, 0.1f);
    if (auto* stick = sprStick.get()) s._tweenStick = UISpriteExtension::DoAlpha(*stick, to, 0.1f);
}

void TouchStickView::Reset() {
    State& s = *_s;
    if (!s._isInit) return;
    s._origPosition = anvil::Vec3(0.0f);
    s._dist = 0;
    if (s._stickTransform) s._stickTransform->setLocalPosition(anvil::Vec3(0.0f));
    s.StickPosition = anvil::Vec2(0.0f);
    s._isTouched = false;
    ResetJoystickPosition();
}

// ---------------------------------------------------------------------------------------------
// TouchStickController

void TouchStickController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<TouchStickController>(*this);
    _view = ObjectFactory::Create<TouchStickView>(kViewPath, UiRoot ? &UiRoot->transform() : nullptr);
}

void TouchStickController::RemovedFromEngine() {
    if (TouchStickView* view = _view.get())
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    _view.reset();
}

void TouchStickController::Show() {
    if (auto* v = _view.get()) v->Show();
}

void TouchStickController::Hide() {
    if (auto* v = _view.get()) v->Hide();
}

TouchStickController& TouchStickController::Reset() {
    if (auto* v = _view.get()) v->Reset();
    return *this;
}

TouchStickController& TouchStickController::SetEnable(bool aEnable) {
    if (auto* v = _view.get()) {
        v->SetEnable(aEnable);
        if (!aEnable) v->Reset();
    }
    return *this;
}

TouchStickController& TouchStickController::SetVisible(bool aVisible) {
    if (auto* v = _view.get()) v->SetVisible(aVisible);
    return *this;
}

TouchStickController& TouchStickController::OnTouch(Callback aCallback) {
    if (auto* v = _view.get()) v->OnTouch(std::move(aCallback));
    return *this;
}

TouchStickController& TouchStickController::OnRelease(Callback aCallback) {
    if (auto* v = _view.get()) v->OnRelease(std::move(aCallback));
    return *this;
}

float TouchStickController::StickOffset() const {
    auto* v = _view.get();
    return v ? v->StickOffset() : 0.0f;
}

void TouchStickController::StickOffset(float aValue) {
    if (auto* v = _view.get()) v->StickOffset(aValue);
}

anvil::Vec2 TouchStickController::Direction() const {
    auto* v = _view.get();
    return v ? v->Direction() : anvil::Vec2(0.0f);
}

float TouchStickController::Angle() const {
    auto* v = _view.get();
    return v ? v->Angle() : 0.0f;
}

float TouchStickController::Force() const {
    auto* v = _view.get();
    return v ? v->Distance() : 0.0f;
}

bool TouchStickController::IsTouched() const {
    auto* v = _view.get();
    return v && v->IsTouched();
}

}  // namespace Korvel
