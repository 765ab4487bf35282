// The weapon-unlock panel of a level: a progress bar with a percentage towards the locked weapon
// being earned, the weapon's model held in front of the level camera, and the celebration when
// the bar reaches 100 (the question mark goes, the model lights up and pulses, confetti, the title
// turns to "Weapon Unlocked!" and the hint under it goes, the weapon's name appears). The panel is
// built from the engine's screen-space controls under a UICanvas: a slider, images and texts.
#pragma once

#include <string>
#include <vector>

#include "engine/anim/particle_system.h"
#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/controls.h"

namespace WeaponUnlock {

// The model shown while a weapon is earned. Its renderers show as a dark silhouette until the
// unlock, when they take their own colours back; then the model moves closer and keeps pulsing.
// Icon templates that do not carry one get one at spawn with every renderer below them.
class WeaponIcon : public anvil::Component {
    ANVIL_COMPONENT(WeaponIcon)
public:
    WeaponIcon() = default;
    WeaponIcon(const WeaponIcon&) = default;
    static void reflect(anvil::TypeBuilder<WeaponIcon>& t) {
        t.field("_skinnedMeshRenderers", &WeaponIcon::_skinnedMeshRenderers);
        t.field("_meshRenderers", &WeaponIcon::_meshRenderers);
    }

    std::vector<anvil::Ref<anvil::SkinnedMeshRenderer>> _skinnedMeshRenderers;
    std::vector<anvil::Ref<anvil::MeshRenderer>> _meshRenderers;

    // Collects every mesh and skinned renderer below the icon (when none are configured).
    void CollectRenderers();
    // Darkens every material to the locked silhouette, remembering the colours.
    void ShowLocked();
    void WeaponUnlocked();
    void ChangeMaterialAmbientColor();
    void MoveCloserToCamera();
    void ScaleUp();
    void ScaleDown();

    bool IsUnlocked() const { return _s->unlocked; }

    static constexpr float kColorTime = 2;
    static constexpr float kCloserTime = 2;
    static constexpr float kPulseTime = 1;

private:
    struct State {
        std::vector<std::pair<anvil::MaterialPtr, anvil::Color>> colors;  // material, own colour
        anvil::Vec3 baseScale{1.0f};
        bool unlocked = false;
        anvil::Tween pulse;
    };
    anvil::Transient<State> _s;
};

class WeaponUnlockView : public anvil::Component {
    ANVIL_COMPONENT(WeaponUnlockView)
public:
    WeaponUnlockView() = default;
    WeaponUnlockView(const WeaponUnlockView&) = default;
    static void reflect(anvil::TypeBuilder<WeaponUnlockView>& t);

    // Configured.
    anvil::Ref<anvil::GameObject> _slider;  // the object of the UISlider, range 0..100
    anvil::Ref<anvil::UIText> _sliderText;
    anvil::Ref<anvil::Transform> _weaponIconParent;  // held in front of the level camera
    anvil::Ref<anvil::ParticleSystem> _confetti;
    anvil::Ref<anvil::UIText> _titleText;
    anvil::Ref<anvil::GameObject> _subtitle;  // the hint under the title; hidden once unlocked
    anvil::Ref<anvil::Transform> _fxGlow;
    anvil::Ref<anvil::GameObject> _questionlabel;
    anvil::Ref<anvil::UIImage> _weaponNameBackground;
    anvil::Ref<anvil::UIText> _weaponNameTitle;
    float _iconDistance = 2.4f;  // metres in front of the camera
    float _iconHeight = 0.25f;   // metres above the camera's line of sight

    void SetWeaponIcon(const anvil::GameObject* aIcon, const std::string& aWeaponName);
    void DisplayProgess(int aStartedValue, int aFinalValue);
    void SpawnWeaponIcon();

    anvil::UISlider* Slider() const { return _slider ? _slider->getComponent<anvil::UISlider>() : nullptr; }
    WeaponIcon* Icon() const { return _s->_weaponIcon.get(); }
    const std::string& WeaponName() const { return _s->_weaponName; }
    bool ShowsUnlocked() const { return _s->unlockedLook; }

    static constexpr float kFillTime = 0.5f;
    // The layer the panel's own camera draws: the model, its sparkle and the backdrop behind them.
    static constexpr int kPanelLayer = 31;

    // The camera that draws the model over a backdrop covering the whole view, so nothing of the
    // level (nor the hand) shows behind or in front of it; null while the panel is closed.
    anvil::GameObject* PanelCamera() const { return _s->panelCamera.get(); }

protected:
    void onLateUpdate() override;
    void onDisable() override;

private:
    void PlayUnlockedLook();
    void CentreIcon(anvil::GameObject& aIcon, anvil::Transform& aStage);
    void BuildPanelCamera();
    struct State {
        const anvil::GameObject* _weaponIconView = nullptr;  // a template of the recipe book
        anvil::Ref<WeaponIcon> _weaponIcon;
        std::string _weaponName;
        anvil::Tween slider, counter;
        bool unlockedLook = false;
        anvil::Ref<anvil::GameObject> panelCamera, backdrop;
    };
    anvil::Transient<State> _s;
};

}  // namespace WeaponUnlock
