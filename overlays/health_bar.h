// Health bars: a screen-space overlay of small bars that float over characters. A caller asks for
// a bar of a kind, gets an index, and every frame hands it a value (0..1 of its maximum) and a
// position; the bar shows the value at once and lets a trailing fill catch up along a curve, and a
// player bar below a threshold blinks its background. Released bars are handed out again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

enum class HealthBarKind : std::int32_t { Player = 0, Enemy = 1 };
const anvil::EnumInfo& reflectEnum(HealthBarKind);

class HealthBarItem : public UIElement {
    ANVIL_COMPONENT(HealthBarItem)
public:
    struct VisualItem {
        HealthBarKind kind = HealthBarKind::Player;
        std::string spriteName;  // a sprite of the UI atlas
        static void reflect(anvil::TypeBuilder<VisualItem>& t) {
            t.field("kind", &VisualItem::kind);
            t.field("spriteName", &VisualItem::spriteName);
        }
    };

    HealthBarItem() = default;
    HealthBarItem(const HealthBarItem&) = default;
    static void reflect(anvil::TypeBuilder<HealthBarItem>& t);

    // Configured.
    std::int32_t offset = 16;  // fill width at value 0
    float width = 168;         // fill width added at full value
    anvil::Ref<anvil::UISprite> background, fill, previousFill;
    float fillDuration = 0.25f;
    anvil::AnimationCurve fillCurve;
    float activateBlinkPercent = 0.2f;
    float blinkInterval = 0.25f;
    anvil::Color defaultColor = anvil::Color::white();
    std::vector<anvil::Color> blinkColors;
    std::vector<VisualItem> visuals;

    anvil::Vec3 Position() const;
    void Position(anvil::Vec3 aPosition);
    float MaxValue() const { return _s->_maxValue; }
    void MaxValue(float aValue);
    float Value() const { return _s->_value; }
    // Shows the value at once, without the trailing catch-up.
    void Value(float aValue);
    // The trailing fill's value (catching up after SetValue).
    float VisualValue() const { return _s->_visualValue; }
    bool IsAnimating() const { return _s->_isAnimate; }
    bool IsBlinking() const { return _s->_isBlink; }
    HealthBarKind Kind() const { return _s->_kind; }

    void SetKind(HealthBarKind aKind);
    // Shows the new value and lets the trailing fill catch up from the old one.
    void SetValue(float aValue);

protected:
    void onUpdate() override;

private:
    void Redraw();
    bool ShouldBlink(float aValue) const;

    struct State {
        HealthBarKind _kind = HealthBarKind::Player;
        float _value = 1, _visualValue = 1, _prevValue = 1, _maxValue = 1;
        float _time = 0;
        bool _isAnimate = false;
        float _blinkInterval = 0;
        std::int32_t _blinkIndex = 0;
        bool _isBlink = false;
    };
    anvil::Transient<State> _s;
};

class HealthBarView : public UIElement {
    ANVIL_COMPONENT(HealthBarView)
public:
    HealthBarView() = default;
    HealthBarView(const HealthBarView&) = default;
    static void reflect(anvil::TypeBuilder<HealthBarView>& t) {
        t.field("barPrefab", &HealthBarView::barPrefab);
        t.field("container", &HealthBarView::container);
    }

    // Configured.
    anvil::AssetRef<anvil::GameObject> barPrefab;  // one bar
    anvil::Ref<anvil::Transform> container;        // parent of the bars

    void Show();
    void Hide();
    int RequestBar(HealthBarKind aKind);
    void ReleaseBar(int aIndex);
    void SetPosition(int aIndex, anvil::Vec3 aPosition);
    void UpdateBar(int aIndex, float aValue, anvil::Vec3 aPosition);
    void SetValue(int aIndex, float aValue);

    int Count() const { return static_cast<int>(_healthBars->size()); }
    HealthBarItem* Bar(int aIndex) const;

private:
    anvil::Transient<std::vector<anvil::Ref<HealthBarItem>>> _healthBars;
    anvil::Transient<anvil::Tween> _tweenAlpha;
};

class HealthBarController : public IController, public Hivekit::Core::ISystem {
public:
    static constexpr const char* kViewPath = "UI/HealthBarView/HealthBarView";
    static void InjectMembers(Hivekit::Inject::InjectTable<HealthBarController>& t) {
        t.Inject(&HealthBarController::_uiRoot);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Show() override;
    void Hide() override;

    int RequestBar(HealthBarKind aKind);
    void ReleaseBar(int aIndex);
    void SetPosition(int aBarIndex, anvil::Vec3 aPosition);
    void SetPositionWorld(int aBarIndex, anvil::Vec3 aWorldPosition);
    void UpdateBar(int aBarIndex, float aValue, anvil::Vec3 aPosition);
    void UpdateBarWorld(int aBarIndex, float aValue, anvil::Vec3 aWorldPosition);
    anvil::Vec3 ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const;

    HealthBarView* View() const { return _view.get(); }

private:
    anvil::Ref<HealthBarView> _view;
    anvil::UIRoot* _uiRoot = nullptr;
};

}  // namespace Korvel
