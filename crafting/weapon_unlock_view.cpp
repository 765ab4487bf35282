#include "crafting/weapon_unlock_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/tween/render_tweens.h"
#include "engine/tween/text_tweens.h"
#include "engine/tween/transform_tweens.h"
#include "engine/tween/tweens.h"
#include "engine/ui/ui_tweens.h"
#include "framework/log/a.h"
#include "ui/sound.h"

namespace WeaponUnlock {

namespace {
// The locked silhouette: a deep violet that reads against the level and the panel.
const anvil::Color kLocked(0.10f, 0.07f, 0.22f, 1);
const anvil::Color kYellow(1.0f, 0.82f, 0.25f, 1);
const anvil::Color kPlate(0.17f, 0.11f, 0.39f, 1);
}  // namespace

// ---------------------------------------------------------------------------------------------
// WeaponIcon

void WeaponIcon::CollectRenderers() {
    if (!_meshRenderers.empty() || !_skinnedMeshRenderers.empty()) return;
    for (auto* r : gameObject().getComponentsInChildren<anvil::MeshRenderer>(true))
        _meshRenderers.emplace_back(r);
    for (auto* r : gameObject().getComponentsInChildren<anvil::SkinnedMeshRenderer>(true))
        _skinnedMeshRenderers.emplace_back(r);
}

void WeaponIcon::ShowLocked() {
    State& s = *_s;
    s.baseScale = transform().localScale();
    s.colors.clear();
    auto take = [&](anvil::Renderer* r) {
        if (!r) return;
        for (auto& m : r->materials()) {
            if (!m) continue;
            s.colors.emplace_back(m, m->color());
            m->setColor(kLocked);
        }
    };
    for (auto& r : _meshRenderers) take(r.get());
    for (auto& r : _skinnedMeshRenderers) take(r.get());
}

void WeaponIcon::WeaponUnlocked() {
    _s->unlocked = true;
    ChangeMaterialAmbientColor();
    MoveCloserToCamera();
}

void WeaponIcon::ChangeMaterialAmbientColor() {
    // Each renderer's own material copies take their own colours back (the unlit silhouette
    // lights up); white would wash every weapon out to the same colour.
    for (auto& [material, color] : _s->colors)
        anvil::tween::color(material, color, kColorTime).setTarget(*this);
}

void WeaponIcon::MoveCloserToCamera() {
    // The icon stands in front of the camera: closer is towards it, by a fifth of the distance.
    anvil::tween::localMoveZ(transform(), transform().localPosition().z - 0.45f, kCloserTime)
        .onComplete([this] { ScaleUp(); });
}

void WeaponIcon::ScaleUp() {
    _s->pulse = anvil::tween::scale(transform(), _s->baseScale * 1.05f, kPulseTime).onComplete([this] {
        ScaleDown();
    });
}

void WeaponIcon::ScaleDown() {
    _s->pulse = anvil::tween::scale(transform(), _s->baseScale, kPulseTime).onComplete([this] { ScaleUp(); });
}

// ---------------------------------------------------------------------------------------------
// WeaponUnlockView

void WeaponUnlockView::reflect(anvil::TypeBuilder<WeaponUnlockView>& t) {
    t.field("_slider", &WeaponUnlockView::_slider);
    t.field("_sliderText", &WeaponUnlockView::_sliderText);
    t.field("_weaponIconParent", &WeaponUnlockView::_weaponIconParent);
    t.field("_confetti", &WeaponUnlockView::_confetti);
    t.field("_titleText", &WeaponUnlockView::_titleText);
    t.field("_subtitle", &WeaponUnlockView::_subtitle);
    t.field("_fxGlow", &WeaponUnlockView::_fxGlow);
    t.field("_questionlabel", &WeaponUnlockView::_questionlabel);
    t.field("_weaponNameBackground", &WeaponUnlockView::_weaponNameBackground);
    t.field("_weaponNameTitle", &WeaponUnlockView::_weaponNameTitle);
    t.field("_iconDistance", &WeaponUnlockView::_iconDistance);
    t.field("_iconHeight", &WeaponUnlockView::_iconHeight);
}

void WeaponUnlockView::SetWeaponIcon(const anvil::GameObject* aIcon, const std::string& aWeaponName) {
    _s->_weaponIconView = aIcon;
    _s->_weaponName = aWeaponName;
}

void WeaponUnlockView::SpawnWeaponIcon() {
    State& s = *_s;
    if (!s._weaponIconView) {
        A::Warning("The weapon being earned has no icon to show.", "WeaponUnlockView");
        return;
    }
    anvil::Transform* parent = _weaponIconParent ? _weaponIconParent.get() : &transform();
    anvil::GameObject& icon = engine().instantiate(*s._weaponIconView, parent, false);
    WeaponIcon* view = icon.getComponent<WeaponIcon>();
    if (!view) view = &icon.addComponent<WeaponIcon>();
    view->CollectRenderers();
    view->ShowLocked();
    s._weaponIcon = view;
}

void WeaponUnlockView::DisplayProgess(int aStartedValue, int aFinalValue) {
    State& s = *_s;
    SpawnWeaponIcon();
    s.slider.kill();
    s.counter.kill();
    anvil::UISlider* slider = Slider();
    if (slider) slider->setValue(static_cast<float>(aStartedValue));
    const int end = std::min(aFinalValue, 100);
    if (slider) {
        s.slider = anvil::tween::value(*slider, static_cast<float>(end), kFillTime);
        if (aFinalValue >= 100) s.slider.onComplete([this] { PlayUnlockedLook(); });
    } else if (aFinalValue >= 100) {
        PlayUnlockedLook();
    }
    if (anvil::UIText* text = _sliderText.get()) {
        anvil::Ref<anvil::UIText> ref = text;
        anvil::NumberFormat format;
        format.thousands = true;
        text->setText(std::to_string(aStartedValue) + "%");
        s.counter = anvil::tween::counter(
                        [ref](const std::string& v) {
                            if (ref) ref->setText(v + "%");
                        },
                        aStartedValue, end, kFillTime, format)
                        .setTarget(*text);
    }
}

void WeaponUnlockView::PlayUnlockedLook() {
    _s->unlockedLook = true;
    Korvel::Sound::Play(Korvel::Sfx::Unlock);
    if (auto* q = _questionlabel.get()) q->setActive(false);
    if (auto* icon = _s->_weaponIcon.get()) icon->WeaponUnlocked();
    if (auto* c = _confetti.get()) c->play();
    if (auto* title = _titleText.get()) {
        title->setText("Weapon Unlocked!");
        title->setColor(kYellow);
    }
    // "finish levels to unlock it" no longer holds.
    if (auto* subtitle = _subtitle.get()) subtitle->setActive(false);
    if (auto* glow = _fxGlow.get())
        anvil::tween::scale(*glow, anvil::Vec3(1.0f), kFillTime).setEase(anvil::Ease::OutBack);
    // The name reads white on the game's violet (a white plate would swallow the white name).
    if (auto* bg = _weaponNameBackground.get()) anvil::tween::color(*bg, kPlate, kFillTime);
    if (auto* name = _weaponNameTitle.get()) {
        name->setText(_s->_weaponName);
        anvil::tween::color(*name, anvil::Color::white(), kFillTime);
    }
}

void WeaponUnlockView::onLateUpdate() {
    // The model stands in front of whatever camera shows the level, a little above its centre line.
    anvil::Transform* stage = _weaponIconParent.get();
    anvil::CameraView camera;
    if (!stage || !_s->_weaponIcon || !engine().mainCameraView(camera)) return;
    const anvil::Vec3 forward = camera.rotation * anvil::Vec3(0, 0, 1);
    const anvil::Vec3 up = camera.rotation * anvil::Vec3(0, 1, 0);
    stage->setPosition(camera.position + forward * _iconDistance + up * _iconHeight);
    // Side on: the weapons are modelled along their forward axis.
    stage->setRotation(camera.rotation * anvil::math::angleAxis(-90, anvil::Vec3(0, 1, 0)));
}

}  // namespace WeaponUnlock
