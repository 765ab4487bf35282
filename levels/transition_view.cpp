// TransitionView and PreloaderView: the cover's fades and the preloader's dots.
#include "levels/transition_view.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/tween/tweens.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/log/a.h"
#include "shell/one_shot.h"
#include "ui/widget_tweens.h"

namespace Korvel {

namespace {
constexpr float kFade = 0.25f;

}  // namespace

// ---------------------------------------------------------------------------------------------
// PreloaderView

void PreloaderView::onStart() {
    BuildRing();
}

void PreloaderView::BuildRing() {
    if (_isInitialized) return;
    _isInitialized = true;
    _nextIndex = 0;
    _interval = fadeTime * 0.5f;
    _items->assign(static_cast<std::size_t>(count > 0 ? count : 0), LoaderItem{});
    if (!dotPrefab) {
        A::Error("The preloader has no dot template.", "PreloaderView");
        _items->clear();
        return;
    }
    const float step = 360.0f / static_cast<float>(count);
    float angle = 0;
    for (int i = 0; i < count; ++i, angle += step) {
        anvil::GameObject& dot = engine().instantiate(*dotPrefab, &transform(), false);
        dot.transform().setLocalRotation(anvil::math::angleAxis(angle, anvil::Vec3(0, 0, 1)));
        const float rad = angle * anvil::math::kDeg2Rad;
        dot.transform().setLocalPosition(anvil::Vec3(radius * std::cos(rad), radius * std::sin(rad), 0));
        auto* sprite = dot.getComponentInChildren<anvil::UISprite>(true);
        LoaderItem& item = (*_items)[static_cast<std::size_t>(i)];
        if (!sprite) continue;  // a dot without a sprite stays dark
        sprite->setAlpha(fadeTime / static_cast<float>(i + 1));
        item.sprite = sprite;
        item.time = sprite->alpha();
    }
}

void PreloaderView::onUpdate() {
    if (_items->empty()) return;
    const float dt = engine().time().deltaTime();
    for (auto& item : *_items) {
        if (anvil::UISprite* s = item.sprite.get())
            s->setAlpha(fadeTime > 0 ? item.time / fadeTime + 0.1f : 0.1f);
        item.time -= fadeSpeed * dt;
        if (item.time < 0) item.time = 0;
    }
    _interval -= dt;
    if (_interval < 0) {
        _nextIndex -= 1;
        if (_nextIndex < 0) _nextIndex = static_cast<int>(_items->size()) - 1;
        _interval = fadeTime * 0.5f;
        (*_items)[static_cast<std::size_t>(_nextIndex)].time = fadeTime;
    }
}

void PreloaderView::Show(bool aAnimate) {
    gameObject().setActive(true);
    anvil::UIWidget* w = Widget();
    if (!w) return;
    if (!aAnimate) {
        w->setAlpha(1);
        return;
    }
    _tweenAlpha->kill();
    _tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1, kFade).setEase(anvil::Ease::OutSine);
}

void PreloaderView::Hide(bool aAnimate) {
    anvil::UIWidget* w = Widget();
    if (!aAnimate || !w) {
        gameObject().setActive(false);
        return;
    }
    _tweenAlpha->kill();
    anvil::Ref<anvil::GameObject> self = &gameObject();
    _tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, kFade).setEase(anvil::Ease::InSine).onComplete([self] {
        if (self) self->setActive(false);
    });
}

// ---------------------------------------------------------------------------------------------
// TransitionView

TransitionView& TransitionView::Show(float aDelay) {
    Active(true);
    _tweenAlpha->kill();  // stopped where it is: no events, no callbacks
    anvil::UIWidget* w = Widget();
    if (!w) {
        A::Error("The transition view has no widget to fade.", "TransitionView");
        return *this;
    }
    _tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1, kFade)
                      .setDelay(aDelay)
                      .setEase(anvil::Ease::OutCubic)
                      .onComplete([this] {
                          EventShowComplete.invoke();
                          RunOnce(_showFinishCallback);
                      });
    return *this;
}

TransitionView& TransitionView::Hide() {
    _tweenAlpha->kill();
    anvil::UIWidget* w = Widget();
    if (!w) {
        A::Error("The transition view has no widget to fade.", "TransitionView");
        return *this;
    }
    _tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, kFade).setEase(anvil::Ease::OutCubic).onComplete([this] {
        Active(false);
        EventHideComplete.invoke();
        RunOnce(_hideFinishCallback);
    });
    return *this;
}

TransitionView& TransitionView::OnShowComplete(Callback aCallback) {
    _showFinishCallback = std::move(aCallback);
    return *this;
}

TransitionView& TransitionView::OnHideComplete(Callback aCallback) {
    _hideFinishCallback = std::move(aCallback);
    return *this;
}

}  // namespace Korvel
