#include "screens/lobby.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"
#include "levels/resize_screen_handler.h"
#include "overlays/touch_stick.h"
#include "screens/in_game.h"
#include "screens/screen_support.h"
#include "services/stats_wrapper.h"
#include "shell/object_factory.h"
#include "ui/widget_tweens.h"

namespace Korvel {

namespace {
void moveY(anvil::UIWidget& w, float y) {
    w.transform().setLocalPosition(anvil::Vec3(0, y, 0));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// LobbyView

void LobbyView::onCreate() {
    UIElement::onCreate();
    Hivekit::Inject::HiveInject::Inject<LobbyView>(*this);
    FollowScreenSize(_resizeScreenHandler, anvil::Ref<anvil::Component>(this), [this] { UpdateVisual(); });
}

void LobbyView::CurrentLevel(int aValue) {
    _s->_currentLevel = aValue;
    if (auto* l = levelValue.get()) l->setText("Level " + std::to_string(aValue));
}

float LobbyView::TopRest() const {
    auto* w = const_cast<LobbyView*>(this)->Widget();
    return w && top ? TopRestY(*w, *top) : 0.0f;
}

float LobbyView::TopHidden() const {
    auto* w = const_cast<LobbyView*>(this)->Widget();
    return w && top ? TopHiddenY(*w, *top) : 0.0f;
}

float LobbyView::BottomRest() const {
    auto* w = const_cast<LobbyView*>(this)->Widget();
    return w && bottom ? static_cast<float>(bottom->height()) / 2 - static_cast<float>(w->height()) / 2 - 20
                       : 0.0f;
}

float LobbyView::BottomHidden() const {
    auto* w = const_cast<LobbyView*>(this)->Widget();
    return w && bottom ? -static_cast<float>(w->height()) / 2 - static_cast<float>(bottom->height()) / 2
                       : 0.0f;
}

void LobbyView::UpdateVisual() {
    if (auto* t = top.get()) moveY(*t, TopRest());
    if (auto* b = bottom.get()) moveY(*b, BottomRest());
    FitBottomPlate();
}

void LobbyView::FitBottomPlate() {
    anvil::UIWidget* b = bottom.get();
    const anvil::UIRoot* root = engine().findObjectOfType<anvil::UIRoot>();
    if (!b || !root) return;
    anvil::UIWidget* plate = nullptr;
    anvil::UILabel* sub = nullptr;
    anvil::Transform* tapHint = nullptr;
    for (std::size_t i = 0; i < b->transform().childCount(); ++i) {
        anvil::GameObject& child = b->transform().child(i).gameObject();
        if (child.name() == "Plate") plate = child.getComponent<anvil::UIWidget>();
        if (child.name() == "Sub") sub = child.getComponent<anvil::UILabel>();
        if (child.name() == "Tap Hint") tapHint = &child.transform();
    }
    if (!plate || !sub || !tapHint || sub->fontSize() <= 0) return;
    State& s = *_s;
    if (s._plateWidth == 0) {
        s._plateWidth = plate->width();
        s._tapHintPosition = tapHint->localPosition();
    }
    const float grow = std::max(1.0f, float(root->minFontUnits()) / float(sub->fontSize()));
    const float extra = (grow - 1.0f) * float(sub->width());
    // The texts grow about their centres right of the hint: the plate grows both ways, the hint
    // steps left by the whole growth.
    plate->setWidth(static_cast<int>(std::lround(float(s._plateWidth) + 2 * extra)));
    tapHint->setLocalPosition(s._tapHintPosition - anvil::Vec3(extra, 0, 0));
}

LobbyView& LobbyView::Show() {
    Active(true);
    State& s = *_s;
    s._tweenBottom.kill();
    s._tweenTop.kill();
    s._tweenAlpha.kill();
    if (auto* b = bottom.get())
        s._tweenBottom = UIWidgetExtension::DoPosition(*b, anvil::Vec3(0, BottomHidden(), 0),
                                                       anvil::Vec3(0, BottomRest(), 0), 0.5f)
                             .setEase(anvil::Ease::OutCubic);
    if (auto* t = top.get())
        s._tweenTop = UIWidgetExtension::DoPosition(*t, anvil::Vec3(0, TopHidden(), 0),
                                                    anvil::Vec3(0, TopRest(), 0), 0.5f)
                          .setEase(anvil::Ease::OutCubic);
    if (auto* w = Widget())
        s._tweenAlpha = UIWidgetExtension::DoAlpha(*w, 0, 1, 0.5f).setEase(anvil::Ease::OutSine);
    return *this;
}

LobbyView& LobbyView::Hide() {
    State& s = *_s;
    s._tweenBottom.kill();
    s._tweenTop.kill();
    s._tweenAlpha.kill();
    if (auto* b = bottom.get())
        s._tweenBottom = UIWidgetExtension::DoPosition(*b, anvil::Vec3(0, BottomHidden(), 0), 0.5f)
                             .setEase(anvil::Ease::OutCubic);
    if (auto* t = top.get())
        s._tweenTop = UIWidgetExtension::DoPosition(*t, anvil::Vec3(0, TopHidden(), 0), 0.5f)
                          .setEase(anvil::Ease::OutCubic);
    if (auto* w = Widget())
        s._tweenAlpha =
            UIWidgetExtension::DoAlpha(*w, 0, 0.5f).setEase(anvil::Ease::OutCubic).onComplete([this] {
                Active(false);
            });
    else
        Active(false);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// LobbyController

void LobbyController::AddedToEngine() {
    Hivekit::Inject::HiveInject::Inject<LobbyController>(*this);
    _view = ObjectFactory::Create<LobbyView>(kViewPath, _uiRoot ? &_uiRoot->transform() : nullptr);
    if (LobbyView* view = _view.get()) {
        if (_uiRoot) view->SetAnchor(_uiRoot->gameObject(), -10, 10, 10, -10);
        view->Active(false);
    }
    _saveBox = SaveBox();
}

void LobbyController::RemovedFromEngine() {
    if (LobbyView* view = _view.get())
        if (anvil::Engine* engine = anvil::Engine::currentOrNull()) engine->destroy(view->gameObject());
    _view.reset();
    _saveBox = SaveBox();
}

void LobbyController::Show() {
    LoadRecord(_saveBox);
    if (LobbyView* view = _view.get()) view->CurrentLevel(_saveBox.displayLevelIndex);
    StatsWrapper::Track(TrackId::LevelStart, "level", _saveBox.displayLevelIndex);
    if (auto* stick = FindController<TouchStickController>())
        stick->SetEnable(true).OnTouch([this] { StartGameHandler(); });
    if (LobbyView* view = _view.get()) view->Show();
}

void LobbyController::Hide() {
    if (LobbyView* view = _view.get()) view->Hide();
}

void LobbyController::StartGameHandler() {
    if (auto* ingame = FindController<InGameController>()) {
        ingame->CurrentLevel(_saveBox.displayLevelIndex);
        ingame->NextLevel(SaturatingAdd(_saveBox.displayLevelIndex, 1));
        ingame->Show();
        // The bar shows the walk from the start: it fills as the player goes along the route
        // (the level state feeds it) and leaves when the level ends.
        ingame->LevelProgressValue(0);
        ingame->ShowProgressBar(true);
        ingame->ShowRestartButton(true);
    }
    if (LobbyView* view = _view.get()) view->Hide();
}

}  // namespace Korvel
