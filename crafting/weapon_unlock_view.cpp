#include "crafting/weapon_unlock_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera_math.h"
#include "engine/core/engine.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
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
// Behind the model: the panel's violet, opaque, over the whole view.
const anvil::Color kBackdrop(0.09f, 0.055f, 0.23f, 1);

void setLayerBelow(anvil::GameObject& aObject, int aLayer) {
    aObject.setLayer(aLayer);
    anvil::Transform& t = aObject.transform();
    for (std::size_t i = 0; i < t.childCount(); ++i) setLayerBelow(t.child(i).gameObject(), aLayer);
}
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
    // The icon stands in front of the camera: closer is straight towards it (in the stage's own
    // axes, which turn the model side on), so the model stays centred on screen.
    anvil::Vec3 towards(0, 0, -1);
    anvil::CameraView camera;
    if (engine().mainCameraView(camera)) {
        const anvil::Vec3 worldTowards = camera.rotation * anvil::Vec3(0, 0, -1);
        const anvil::Transform* parent = transform().parent();
        towards = parent ? glm::inverse(parent->rotation()) * worldTowards : worldTowards;
    }
    anvil::tween::localMove(transform(), transform().localPosition() + towards * 0.45f, kCloserTime)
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
    if (WeaponIcon* old = s._weaponIcon.get()) engine().destroy(old->gameObject());
    anvil::GameObject& icon = engine().instantiate(*s._weaponIconView, parent, false);
    WeaponIcon* view = icon.getComponent<WeaponIcon>();
    if (!view) view = &icon.addComponent<WeaponIcon>();
    view->CollectRenderers();
    CentreIcon(icon, *parent);
    view->ShowLocked();
    s._weaponIcon = view;
    setLayerBelow(parent->gameObject(), kPanelLayer);
    BuildPanelCamera();
}

void WeaponUnlockView::CentreIcon(anvil::GameObject& aIcon, anvil::Transform& aStage) {
    // The models' origins sit at their grips: shift the model so the middle of its mesh bounds is
    // the stage's centre, which stands under the ring.
    bool any = false;
    anvil::Vec3 lo(0.0f), hi(0.0f);
    for (auto* r : aIcon.getComponentsInChildren<anvil::MeshRenderer>(true)) {
        const anvil::MeshPtr& mesh = r->mesh();
        if (!mesh) continue;
        const anvil::Vec3 a = mesh->boundsMin(), b = mesh->boundsMax();
        for (int corner = 0; corner < 8; ++corner) {
            const anvil::Vec3 local((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y,
                                    (corner & 4) ? b.z : a.z);
            const anvil::Vec3 p = aStage.inverseTransformPoint(r->transform().transformPoint(local));
            lo = any ? glm::min(lo, p) : p;
            hi = any ? glm::max(hi, p) : p;
            any = true;
        }
    }
    if (!any) return;
    const anvil::Vec3 centre = (lo + hi) * 0.5f;
    aIcon.transform().setLocalPosition(aIcon.transform().localPosition() - centre);
}

void WeaponUnlockView::BuildPanelCamera() {
    State& s = *_s;
    if (s.panelCamera) return;
    anvil::GameObject& object = engine().createObject("Weapon Unlock Camera");
    auto& camera = object.addComponent<anvil::Camera>();
    camera.setClearFlags(anvil::CameraClear::DepthOnly);
    camera.setCullingMask(1u << kPanelLayer);
    camera.setDepth(100);
    // An opaque quad far behind the model and in front of everything else this camera draws.
    anvil::GameObject& backdrop = engine().createObject("Backdrop", &object.transform());
    backdrop.addComponent<anvil::MeshRenderer>(anvil::meshes::plane(anvil::Vec2(1.0f)),
                                               std::make_shared<anvil::Material>("Unlit", kBackdrop));
    backdrop.setLayer(kPanelLayer);
    object.setLayer(kPanelLayer);
    s.panelCamera = &object;
    s.backdrop = &backdrop;
}

void WeaponUnlockView::onDisable() {
    // Closing the panel takes the model, its camera and the backdrop with it: nothing of the
    // panel stays in the level behind the debriefing.
    State& s = *_s;
    if (WeaponIcon* icon = s._weaponIcon.get()) engine().destroy(icon->gameObject());
    if (anvil::GameObject* camera = s.panelCamera.get()) engine().destroy(*camera);
    s._weaponIcon.reset();
    s.panelCamera.reset();
    s.backdrop.reset();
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
    // The model's centre stands under the ring (the glow), whose height on screen is a share of
    // the half view height; the view's height in UI units is the canvas's 1792.
    const float halfHeight = _iconDistance * std::tan(glm::radians(camera.fieldOfView) / 2);
    float lift = _iconHeight;
    if (anvil::Transform* glow = _fxGlow.get()) lift = halfHeight * glow->localPosition().y / 896.0f;
    stage->setPosition(camera.position + forward * _iconDistance + up * lift);
    // Side on: the weapons are modelled along their forward axis.
    stage->setRotation(camera.rotation * anvil::math::angleAxis(-90, anvil::Vec3(0, 1, 0)));
    if (anvil::GameObject* object = _s->panelCamera.get()) {
        // The panel's camera looks where the level's camera looks, with its lens.
        object->transform().setPosition(camera.position);
        object->transform().setRotation(camera.rotation);
        if (auto* c = object->getComponent<anvil::Camera>()) {
            c->setFieldOfView(camera.fieldOfView);
            c->setNearClip(camera.nearClip);
            c->setFarClip(camera.farClip);
        }
        if (anvil::GameObject* backdrop = _s->backdrop.get()) {
            // Twice the model's distance, sized past the view's edges at any aspect.
            const float d = _iconDistance * 2;
            const float h = 2.4f * d * std::tan(glm::radians(camera.fieldOfView) / 2);
            const float w = h * std::max(camera.aspect(), 1.0f / camera.aspect()) * 1.2f;
            backdrop->transform().setLocalPosition(anvil::Vec3(0, 0, d));
            backdrop->transform().setLocalRotation(anvil::math::angleAxis(-90, anvil::Vec3(1, 0, 0)));
            backdrop->transform().setLocalScale(anvil::Vec3(w, 1, h));
        }
    }
}

}  // namespace WeaponUnlock
