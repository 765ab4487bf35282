#include "screens/popup_screen.h"

#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "screens/screen_support.h"
#include "ui/widget_tweens.h"

namespace Korvel {

void PopupScreenTweens::KillAll() {
    background.kill();
    popupAlpha.kill();
    popupScale.kill();
    topAlpha.kill();
    topPosition.kill();
}

void ShowPopupScreen(PopupScreenTweens& aTweens, const PopupScreenParts& aParts,
                     std::function<void()> aTopShown) {
    aTweens.KillAll();
    if (auto* bg = aParts.background)
        aTweens.background = UISpriteExtension::DoAlpha(*bg, 0, 0.5f, 0.25f).setEase(anvil::Ease::OutSine);
    if (auto* p = aParts.popup) {
        aTweens.popupAlpha =
            UIWidgetExtension::DoAlpha(*p, 0, 1, 0.25f).setDelay(0.5f).setEase(anvil::Ease::OutSine);
        aTweens.popupScale = UIWidgetExtension::DoScale(*p, anvil::Vec3(0.5f), anvil::Vec3(1.0f), 0.25f)
                                 .setDelay(0.5f)
                                 .setEase(anvil::Ease::OutBack);
    }
    anvil::UIWidget* w = aParts.view;
    if (auto* t = aParts.top; t && w) {
        aTweens.topAlpha =
            UIWidgetExtension::DoAlpha(*t, 0, 1, 0.5f).setDelay(0.25f).setEase(anvil::Ease::OutSine);
        if (aTopShown) aTweens.topAlpha.onComplete(std::move(aTopShown));
        aTweens.topPosition = UIWidgetExtension::DoPosition(*t, anvil::Vec3(0, TopHiddenY(*w, *t), 0),
                                                            anvil::Vec3(0, TopRestY(*w, *t), 0), 0.5f)
                                  .setEase(anvil::Ease::OutCubic);
    }
}

void HidePopupScreen(PopupScreenTweens& aTweens, const PopupScreenParts& aParts,
                     std::function<void()> aHidden) {
    aTweens.KillAll();
    if (auto* bg = aParts.background)
        aTweens.background =
            UISpriteExtension::DoAlpha(*bg, 0, 0.25f).setDelay(0.25f).setEase(anvil::Ease::InSine);
    if (auto* p = aParts.popup) {
        aTweens.popupAlpha = UIWidgetExtension::DoAlpha(*p, 0, 0.25f).setEase(anvil::Ease::OutSine);
        aTweens.popupScale =
            UIWidgetExtension::DoScale(*p, anvil::Vec3(0.5f), 0.25f).setEase(anvil::Ease::InSine);
    }
    anvil::UIWidget* w = aParts.view;
    if (auto* t = aParts.top; t && w) {
        aTweens.topAlpha =
            UIWidgetExtension::DoAlpha(*t, 0, 0.25f).setDelay(0.25f).setEase(anvil::Ease::InSine);
        aTweens.topPosition = UIWidgetExtension::DoPosition(*t, anvil::Vec3(0, TopHiddenY(*w, *t), 0), 0.5f)
                                  .setDelay(0.25f)
                                  .setEase(anvil::Ease::InCubic);
        if (aHidden) aTweens.topPosition.onComplete(std::move(aHidden));
    } else if (aHidden) {
        aHidden();
    }
}

void FadeOutButton(UIButtonTrigger& aButton) {
    anvil::Ref<anvil::GameObject> obj = &aButton.gameObject();
    UIButtonTriggerExtension::DoAlpha(aButton, 0, 0.25f).setEase(anvil::Ease::InSine).onComplete([obj] {
        if (obj) obj->setActive(false);
    });
}

}  // namespace Korvel
