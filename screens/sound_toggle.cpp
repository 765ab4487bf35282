#include "screens/sound_toggle.h"

#include "ui/sound.h"

namespace Korvel {

UIButtonTrigger* SoundToggle::Button() {
    if (UIButtonTrigger* b = button.get()) return b;
    return getComponent<UIButtonTrigger>();
}

void SoundToggle::onEnable() {
    if (UIButtonTrigger* b = Button(); b && !_click->active())
        _click = b->EventClick.subscribe(this, &SoundToggle::Toggle);
    Refresh();
}

void SoundToggle::onDisable() {
    _click->release();
}

void SoundToggle::Toggle() {
    Sound::SetMuted(!Sound::Muted());
    Refresh();
}

void SoundToggle::onUpdate() {
    if (Sound::Muted() != *_shownMuted) Refresh();
}

void SoundToggle::Refresh() {
    *_shownMuted = Sound::Muted();
    if (anvil::UISprite* s = icon.get()) s->setSpriteName(*_shownMuted ? kOffSprite : kOnSprite);
}

}  // namespace Korvel
