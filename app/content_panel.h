// ContentPanel: the validator's messages for a content change that was refused, in a panel over
// the game (top of the screen, above every other screen), one message a line with its file, line
// and column, object and field. Shown while problems are open, gone once they are fixed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace anvil {
class Engine;
class UILabel;
class UISprite;
class UIWidget;
}  // namespace anvil

namespace app {

class ContentPanel : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(ContentPanel)
public:
    static constexpr int kDepth = 1000;
    static constexpr std::size_t kMaxShown = 6;  // more are counted on the last line

    // Shows these problems (or hides the panel when there are none), making the panel under the
    // game's UI root the first time. Without a UI root (a test scene) only the text is kept.
    static void Show(anvil::Engine& engine, const std::filesystem::path& root,
                     const anvil::ContentErrors& problems);
    // What the panel says now (empty when hidden), for tests and the log.
    static std::string Text(anvil::Engine& engine);
    // The body of the panel for these problems.
    static std::string Compose(const std::filesystem::path& root, const anvil::ContentErrors& problems);

protected:
    std::uint32_t hookMask() const override { return anvil::kHookLateUpdate; }
    void onLateUpdate() override;

private:
    void layout();
    std::string text_;
    anvil::Ref<anvil::UISprite> plate_;
    anvil::Ref<anvil::UILabel> title_, body_;
};

}  // namespace app
