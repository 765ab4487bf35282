// SaveNoticeView: the banner that tells the player, once per run, that progress cannot be saved
// and why (a data folder that cannot be written, a store that refused a save). It drops in at the
// top of the screen over every screen, stays for kShowTime seconds or until tapped, then fades.
// The window game would otherwise play on and lose the progress without a word on screen.
#pragma once

#include <string>

#include "engine/content/reflect.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/tween/tween.h"
#include "engine/ui/label.h"
#include "engine/ui/pointer.h"
#include "shell/ui_element.h"

namespace Korvel {

class SaveNoticeView : public UIElement, public anvil::UIPointerHandler {
    ANVIL_COMPONENT(SaveNoticeView)
public:
    static constexpr const char* kViewPath = "UI/SaveNoticeView/SaveNoticeView";
    static constexpr float kShowTime = 8.0f;

    SaveNoticeView() = default;
    SaveNoticeView(const SaveNoticeView&) = default;
    static void reflect(anvil::TypeBuilder<SaveNoticeView>& t) {
        t.field("lblReason", &SaveNoticeView::lblReason);
    }

    anvil::Ref<anvil::UILabel> lblReason;

    // Shows the banner with the reason under the UI root of the running game, the first time only;
    // later calls do nothing. Returns the banner shown (null when it was shown before or there is
    // no UI root).
    static SaveNoticeView* Tell(const std::string& aReason);
    // Whether the banner was shown in this run (tests start it afresh with ForgetForTest).
    static bool Told() { return _told; }
    static void ForgetForTest() { _told = false; }

    void Dismiss();
    void onPointerClick() override { Dismiss(); }

protected:
    void onUpdate() override;

private:
    static inline bool _told = false;
    anvil::Transient<float> _shownFor;
    anvil::Transient<bool> _leaving;
    anvil::Transient<anvil::Tween> _fade;
};

}  // namespace Korvel
