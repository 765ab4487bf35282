// SoundToggle: the on-screen sound switch (a phone has no M key). A tap turns the game's sound off
// or on; the choice is kept in the preferences store with the progress ("soundMuted") and read
// back at the next start. Its icon follows the setting whoever changed it (the window's M key too).
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/ui/sprite.h"
#include "shell/ui_element.h"
#include "ui/ui_button_trigger.h"

namespace Korvel {

class SoundToggle : public UIElement {
    ANVIL_COMPONENT(SoundToggle)
public:
    static constexpr const char* kOnSprite = "sound_on";
    static constexpr const char* kOffSprite = "sound_off";

    SoundToggle() = default;
    SoundToggle(const SoundToggle&) = default;
    static void reflect(anvil::TypeBuilder<SoundToggle>& t) {
        t.field("button", &SoundToggle::button);
        t.field("icon", &SoundToggle::icon);
    }

    anvil::Ref<UIButtonTrigger> button;  // the tap target (this object's own trigger when unset)
    anvil::Ref<anvil::UISprite> icon;

    void Toggle();
    bool ShowsMuted() const { return *_shownMuted; }

protected:
    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;

private:
    void Refresh();
    UIButtonTrigger* Button();
    anvil::Transient<bool> _shownMuted;
    anvil::Transient<anvil::Subscription> _click;
};

}  // namespace Korvel
