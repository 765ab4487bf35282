// The transition screen's views: TransitionView is the full-screen cover that fades in and out
// over 0.25 s; PreloaderView is the ring of dots inside it whose brightness chases around.
#pragma once

#include <functional>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "shell/ui_element.h"

namespace anvil {
class UISprite;
}

namespace Korvel {

struct LoaderItem {
    anvil::Ref<anvil::UISprite> sprite;
    float time = 0;  // remaining brightness time
};

class PreloaderView : public UIElement {
    ANVIL_COMPONENT(PreloaderView)
public:
    PreloaderView() = default;
    PreloaderView(const PreloaderView&) = default;  // configuration only: the built ring stays behind

    static constexpr int kMaxDots = 64;
    static void reflect(anvil::TypeBuilder<PreloaderView>& t) {
        t.field("dotPrefab", &PreloaderView::dotPrefab);
        t.field("radius", &PreloaderView::radius);
        t.field("count", &PreloaderView::count);
        t.limit("count", 0, kMaxDots);  // one object per dot
        t.field("fadeTime", &PreloaderView::fadeTime);
        t.field("fadeSpeed", &PreloaderView::fadeSpeed);
    }

    // Configured.
    anvil::AssetRef<anvil::GameObject> dotPrefab;  // one dot: a scene object with a UI sprite
    float radius = 100;
    std::int32_t count = 8;
    float fadeTime = 0.25f;
    float fadeSpeed = 0.25f;

    void Show(bool aAnimate);
    void Hide(bool aAnimate);

    const std::vector<LoaderItem>& Items() const { return _items; }
    int NextIndex() const { return _nextIndex; }

protected:
    void onStart() override;
    void onUpdate() override;

private:
    void BuildRing();

    anvil::Transient<std::vector<LoaderItem>> _items;
    anvil::Transient<int> _nextIndex;
    anvil::Transient<float> _interval;
    anvil::Transient<bool> _isInitialized;
    anvil::Transient<anvil::Tween> _tweenAlpha;
};

class TransitionView : public UIElement {
    ANVIL_COMPONENT(TransitionView)
public:
    using Callback = std::function<void()>;

    TransitionView() = default;
    TransitionView(const TransitionView&) = default;

    static void reflect(anvil::TypeBuilder<TransitionView>& t) {
        t.field("preloader", &TransitionView::preloader);
    }

    anvil::Event<> EventShowComplete, EventHideComplete;

    // Configured: the dots inside the cover, if any.
    anvil::Ref<PreloaderView> preloader;

    // Fades the cover in after aDelay seconds.
    TransitionView& Show(float aDelay);
    // Fades the cover out from its current alpha, then deactivates it.
    TransitionView& Hide();
    TransitionView& OnShowComplete(Callback aCallback);
    TransitionView& OnHideComplete(Callback aCallback);

    bool IsFading() const { return _tweenAlpha->active(); }

private:
    anvil::Transient<Callback> _showFinishCallback, _hideFinishCallback;
    anvil::Transient<anvil::Tween> _tweenAlpha;
};

}  // namespace Korvel
