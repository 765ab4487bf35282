// Flying labels: short texts ("+5", a caption) that pop up over a world point, rise and fade out.
// Labels are made up front in pools per kind and reused; a number spawned close to a visible label
// of the same kind adds to it (or replaces it), so rapid hits read as one growing number. The
// moving labels are entities of the engine of systems, walked every frame as a node list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "framework/core/family.h"
#include "framework/core/systems.h"
#include "framework/inject/inject.h"
#include "shell/controller.h"
#include "shell/ui_element.h"

namespace Korvel {

enum class LabelKind : std::int32_t { Default = 0, Coin = 1 };
const anvil::EnumInfo& reflectEnum(LabelKind);
std::string_view LabelKindName(LabelKind aKind);

class FlyingLabel : public UIElement {
    ANVIL_COMPONENT(FlyingLabel)
public:
    FlyingLabel() = default;
    FlyingLabel(const FlyingLabel&) = default;
    static void reflect(anvil::TypeBuilder<FlyingLabel>& t) {
        t.field("kind", &FlyingLabel::kind);
        t.field("initialLifeTime", &FlyingLabel::initialLifeTime);
        t.field("flyingSpeed", &FlyingLabel::flyingSpeed);
        t.field("prefix", &FlyingLabel::prefix);
        t.field("postfix", &FlyingLabel::postfix);
    }

    std::string kind = "Default";
    float initialLifeTime = 1;
    float flyingSpeed = 10;  // UI units per second
    std::string prefix, postfix;

    int Value() const { return _s->_value; }
    // Writes prefix, number and postfix into the label.
    void Value(int aValue);
    std::string Caption() const;
    void Caption(const std::string& aText);

    float LifeTime() const { return _s->LifeTime; }
    void LifeTime(float aValue) { _s->LifeTime = aValue; }
    bool IsVisible() const { return _s->IsVisible; }
    bool IsFree() const { return _s->IsFree; }
    anvil::Vec3 WorldPosition() const { return _s->WorldPosition; }
    void WorldPosition(anvil::Vec3 aValue) { _s->WorldPosition = aValue; }

    void Show();
    void Hide();

protected:
    void onCreate() override;

private:
    struct State {
        anvil::UILabel* _label = nullptr;  // on the same object
        int _value = 0;
        anvil::Tween _tweenAlpha, _tweenScale;
        float LifeTime = 0;
        bool IsVisible = false;
        bool IsFree = true;
        anvil::Vec3 WorldPosition{0.0f};
    };
    anvil::Transient<State> _s;
};

struct FlyingLabelNode : Hivekit::Core::HiveNode<FlyingLabel> {};

class FlyingLabelsView : public UIElement {
    ANVIL_COMPONENT(FlyingLabelsView)
public:
    struct LabelItem {
        anvil::AssetRef<anvil::GameObject> prefab;  // one label
        std::string kind;
        std::int32_t quantity = 0;  // copies in the pool
        static void reflect(anvil::TypeBuilder<LabelItem>& t) {
            t.field("prefab", &LabelItem::prefab);
            t.field("kind", &LabelItem::kind);
            t.field("quantity", &LabelItem::quantity);
            t.limit("quantity", 0, 1000);  // one object each, made up front
        }
    };

    FlyingLabelsView() = default;
    FlyingLabelsView(const FlyingLabelsView&) = default;
    static void reflect(anvil::TypeBuilder<FlyingLabelsView>& t) {
        t.field("labels", &FlyingLabelsView::labels);
        t.field("labelsContainerRef", &FlyingLabelsView::labelsContainerRef);
    }

    std::vector<LabelItem> labels;
    anvil::Ref<anvil::Transform> labelsContainerRef;
};

class FlyingLabelsController : public IController,
                               public Hivekit::Core::ISystem,
                               public Hivekit::Core::IExecuteSystem {
public:
    enum class ValueMode : std::int32_t { Add = 0, Replace = 1 };
    static constexpr const char* kViewPath = "UI/FlyingLabelsView/FlyingLabelsView";
    static constexpr float kNearDistance = 0.75f;

    static void InjectMembers(Hivekit::Inject::InjectTable<FlyingLabelsController>& t) {
        t.Inject(&FlyingLabelsController::_uiRoot);
    }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Execute() override;
    void Show() override {}
    void Hide() override {}

    void SpawnLabel(const std::string& aValue, anvil::Vec3 aWorldPosition,
                    std::string_view aKind = "Default");
    void SpawnLabel(int aValue, anvil::Vec3 aWorldPosition, std::string_view aKind = "Default",
                    ValueMode aValueMode = ValueMode::Add);
    template <class T>
    void SpawnLabel(const std::string& aValue, anvil::Vec3 aWorldPosition, T aKind) {
        SpawnLabel(aValue, aWorldPosition, KindName(aKind));
    }
    template <class T>
    void SpawnLabel(int aValue, anvil::Vec3 aWorldPosition, T aKind, ValueMode aValueMode) {
        SpawnLabel(aValue, aWorldPosition, KindName(aKind), aValueMode);
    }
    anvil::Vec3 ConvertToUICoordinates(anvil::Vec3 aWorldPosition) const;

    FlyingLabelsView* View() const { return _view.get(); }
    const std::vector<anvil::Ref<FlyingLabel>>& Pool() const { return _labelsPool; }
    int MovingCount() const { return _labelNodes ? _labelNodes->Count() : 0; }

private:
    static std::string_view KindName(LabelKind aKind) { return LabelKindName(aKind); }
    static std::string_view KindName(std::string_view aKind) { return aKind; }
    FlyingLabel* FindNear(std::string_view aKind, anvil::Vec3 aWorldPosition) const;
    FlyingLabel* FindFree(std::string_view aKind) const;
    void Spawn(FlyingLabel& aLabel, anvil::Vec3 aWorldPosition);

    anvil::Ref<FlyingLabelsView> _view;
    std::vector<anvil::Ref<FlyingLabel>> _labelsPool;
    std::shared_ptr<Hivekit::Core::HiveNodeList<FlyingLabelNode>> _labelNodes;
    anvil::UIRoot* _uiRoot = nullptr;
};

}  // namespace Korvel
