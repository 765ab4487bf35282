// Touch stick: an on-screen analog stick for one finger. It rests at the bottom centre; a press
// anywhere on its touch area puts the base under the finger, dragging moves the knob up to a fixed
// radius, and releasing lets the knob glide back while the stick returns to its rest place. It
// reports a direction inside the unit circle, an angle and a force, raises events on touch and
// release, and offers one-shot callbacks for the next touch and the next release (the lobby
// starts play with the first one).
#pragma once

#include <functional>

#include "engine/content/reflect.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/pointer.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "levels/resize_screen_handler.h"
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

class TouchStickView : public UIElement, public anvil::UIPointerHandler {
    ANVIL_COMPONENT(TouchStickView)
public:
    using Callback = std::function<void()>;

    TouchStickView() = default;
    TouchStickView(const TouchStickView&) = default;
    static void reflect(anvil::TypeBuilder<TouchStickView>& t) {
        t.field("container", &TouchStickView::container);
        t.field("sprStick", &TouchStickView::sprStick);
        t.field("sprBackground", &TouchStickView::sprBackground);
        t.field("maxAlpha", &TouchStickView::maxAlpha);
        t.field("radius", &TouchStickView::radius);
        t.field("stickOffset", &TouchStickView::_stickOffsetConfigured);
    }
    static void InjectMembers(Hivekit::Inject::InjectTable<TouchStickView>& t) {
        t.Inject(&TouchStickView::_resizeScreenHandler);
    }

    anvil::Transient<anvil::Event<>> EventTouch, EventRelease;

    // Configured.
    anvil::Ref<anvil::Transform> container;  // the base, moved under the finger
    anvil::Ref<anvil::UISprite> sprStick, sprBackground;
    float maxAlpha = 0.4f;
    float radius = 100;

    anvil::Vec2 Direction() const { return _s->_axis; }
    float Angle() const;
    float Distance() const { return radius > 0 ? _s->_dist / radius : 0.0f; }
    bool IsTouched() const { return _s->_isTouched; }
    bool IsVisible() const { return _s->_isVisible; }
    bool IsEnabled() const { return _s->_isEnabled; }
    bool IsInitialized() const { return _s->_isInit; }
    // Whether the ring and the knob are drawn (SetVisible); a stick switched off before its first
    // frame stays off once it initialises.
    bool SpritesShown() const { return _s->_spritesShown; }
    float StickOffset() const { return _s->_stickOffset < 0 ? _stickOffsetConfigured : _s->_stickOffset; }
    void StickOffset(float aValue);
    anvil::Vec2 StickPosition() const { return _s->StickPosition; }

    void Show();
    void Hide();
    void SetEnable(bool aEnable);
    void SetVisible(bool aVisible);
    void Reset();
    void OnTouch(Callback aCallback) { _s->_touchCallback = std::move(aCallback); }
    void OnRelease(Callback aCallback) { _s->_releaseCallback = std::move(aCallback); }

    // From the UI toolkit (delta in screen pixels).
    void OnPress(bool aValue);
    void OnDrag(anvil::Vec2 aDelta);
    void onPointerPress(bool down) override { OnPress(down); }
    void onPointerDrag(anvil::Vec2 delta) override { OnDrag(delta); }

    // Runs the initialisation at once (it runs by itself on the view's first frame).
    void Init();

protected:
    void onStart() override { Init(); }
    void onUpdate() override;

private:
    void ResetJoystickPosition();
    float VirtualWidth() const;
    float VirtualHeight() const;

    float _stickOffsetConfigured = 0.2f;  // rest height, fraction of the screen height
    ResizeScreenHandler* _resizeScreenHandler = nullptr;
    struct State {
        Callback _touchCallback, _releaseCallback;
        anvil::Transform* _stickTransform = nullptr;
        anvil::Vec3 _origPosition{0.0f}, _stickPos{0.0f};
        float _dist = 0;
        anvil::Vec2 _axis{0.0f};
        bool _isTouched = false, _isVisible = false, _isEnabled = true, _isInit = false;
        bool _spritesShown = true;
        anvil::Vec2 _deltaPos{0.0f};
        int _currentTouchID = anvil::kNoPointer;
        float _stickOffset = -1;  // < 0: not yet taken from the configuration
        anvil::Tween _tweenTotalAlpha, _tweenStick, _tweenBackground, _tweenPosition;
        anvil::Vec2 StickPosition{0.0f};
    };
    anvil::Transient<State> _s;
};

class TouchStickController : public IController, public Hivekit::Core::ISystem {
public:
    using Callback = std::function<void()>;
    static constexpr const char* kViewPath = "UI/TouchStickView/TouchStickView";
    static void InjectMembers(Hivekit::Inject::InjectTable<TouchStickController>& t) {
        t.Inject(&TouchStickController::UiRoot);
    }
    anvil::UIRoot* UiRoot = nullptr;

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;

    TouchStickController& Reset();
    TouchStickController& SetEnable(bool aEnable);
    TouchStickController& SetVisible(bool aVisible);
    TouchStickController& OnTouch(Callback aCallback);
    TouchStickController& OnRelease(Callback aCallback);
    float StickOffset() const;
    void StickOffset(float aValue);
    anvil::Vec2 Direction() const;
    float Angle() const;
    float Force() const;
    bool IsTouched() const;

    TouchStickView* View() const { return _view.get(); }

private:
    anvil::Ref<TouchStickView> _view;
};

}  // namespace Korvel
