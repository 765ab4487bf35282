// ContentPanel: a plate with a title and the messages, laid out against the UI root's virtual size
// each frame so it fits portrait and landscape alike.
#include "app/content_panel.h"

#include <algorithm>

#include "engine/content/live_reload.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"

namespace app {

namespace {
constexpr const char* kName = "Content Problems";
constexpr int kMargin = 24, kPad = 28, kTitleHeight = 56;
}  // namespace

std::string ContentPanel::Compose(const std::filesystem::path& root, const anvil::ContentErrors& problems) {
    std::string s;
    std::size_t shown = 0;
    for (const anvil::ContentError& e : problems) {
        if (shown == kMaxShown) {
            s += "\n... and " + std::to_string(problems.size() - shown) + " more (see the log)";
            break;
        }
        s += (s.empty() ? "" : "\n") + anvil::placedText(root, e);
        ++shown;
    }
    return s;
}

void ContentPanel::Show(anvil::Engine& engine, const std::filesystem::path& root,
                        const anvil::ContentErrors& problems) {
    ContentPanel* panel = engine.findObjectOfType<ContentPanel>(true);
    if (!panel) {
        if (problems.empty()) return;
        anvil::UIRoot* ui = engine.findObjectOfType<anvil::UIRoot>(true);
        anvil::GameObject& o = engine.createObject(kName, ui ? &ui->transform() : nullptr);
        if (ui) o.setLayer(ui->gameObject().layer());
        o.addComponent<anvil::UIPanel>().setDepth(kDepth);
        panel = &o.addComponent<ContentPanel>();
        auto& plateObject = engine.createObject("Plate", &o.transform());
        plateObject.setLayer(o.layer());
        auto& plate = plateObject.addComponent<anvil::UISprite>();
        plate.setSpriteName("panel");
        plate.setType(anvil::UISpriteType::Sliced);
        plate.setColor(anvil::Color(0.16f, 0.05f, 0.08f, 0.92f));
        plate.setDepth(1);
        auto& titleObject = engine.createObject("Title", &o.transform());
        titleObject.setLayer(o.layer());
        auto& title = titleObject.addComponent<anvil::UILabel>();
        title.setFont("OpenSans-Bold");
        title.setFontSize(40);
        title.setColor(anvil::Color(1.0f, 0.45f, 0.45f, 1.0f));
        title.setAlignment(anvil::UITextAlignment::Left);
        title.setOverflow(anvil::UILabelOverflow::ShrinkContent);
        title.setMaxLines(1);
        title.setDepth(2);
        auto& bodyObject = engine.createObject("Messages", &o.transform());
        bodyObject.setLayer(o.layer());
        auto& body = bodyObject.addComponent<anvil::UILabel>();
        body.setFont("OpenSans-Regular");
        body.setFontSize(30);
        body.setColor(anvil::Color::white());
        body.setAlignment(anvil::UITextAlignment::Left);
        body.setOverflow(anvil::UILabelOverflow::ClampContent);
        body.setDepth(2);
        panel->plate_ = anvil::Ref<anvil::UISprite>(&plate);
        panel->title_ = anvil::Ref<anvil::UILabel>(&title);
        panel->body_ = anvil::Ref<anvil::UILabel>(&body);
    }
    panel->text_ = Compose(root, problems);
    if (auto* t = panel->title_.get())
        t->setText(problems.size() == 1
                       ? "1 content problem: the change is not applied"
                       : std::to_string(problems.size()) + " content problems: the change is not applied");
    if (auto* b = panel->body_.get()) b->setText(panel->text_);
    panel->gameObject().setActive(!problems.empty());
    panel->layout();
}

std::string ContentPanel::Text(anvil::Engine& engine) {
    ContentPanel* panel = engine.findObjectOfType<ContentPanel>(true);
    return panel && panel->gameObject().activeSelf() ? panel->text_ : std::string();
}

void ContentPanel::onLateUpdate() {
    layout();
}

void ContentPanel::layout() {
    anvil::UIRoot* ui = gameObject().getComponentInParent<anvil::UIRoot>();
    const anvil::Vec2 size = ui ? ui->virtualSize() : anvil::Vec2(828, 1792);
    // The UI maps its height to the screen's: on a wide, low screen a unit is fewer pixels, so the
    // panel grows to keep its text as large on screen as in portrait.
    const float ppu = ui ? ui->pixelsPerUnit() : 0.5f;
    const float k = std::max(1.0f, 0.5f / std::max(ppu, 0.01f));
    const int margin = int(kMargin * k), pad = int(kPad * k), titleHeight = int(kTitleHeight * k);
    const int bodyFont = int(30 * k), lineHeight = int(41 * k);
    const int width = std::min(int(size.x) - 2 * margin, int(1400 * k));
    // Lines the body needs: its own breaks, plus wrapping at about one character per 0.52 of the
    // font size (the regular face's average advance).
    const int perLine = std::max(20, int((width - 2 * pad) / (bodyFont * 0.52f)));
    int lines = 0;
    std::size_t start = 0;
    while (start <= text_.size()) {
        std::size_t end = text_.find('\n', start);
        if (end == std::string::npos) end = text_.size();
        lines += std::max(1, int((end - start + std::size_t(perLine) - 1) / std::size_t(perLine)));
        start = end + 1;
    }
    const int bodyHeight = std::min(int(size.y * 0.45f), lines * lineHeight + int(8 * k));
    const int height = pad + titleHeight + bodyHeight + pad;
    // Below the top edge, clear of the restart button's row.
    const float top = size.y / 2 - margin - 120 * k;
    transform().setLocalPosition(anvil::Vec3(0, top - height / 2.0f, 0));
    if (auto* p = plate_.get()) p->setSize(width, height);
    if (auto* t = title_.get()) {
        t->setFontSize(int(40 * k));
        t->setSize(width - 2 * pad, titleHeight);
        t->transform().setLocalPosition(anvil::Vec3(0, height / 2.0f - pad - titleHeight / 2.0f, 0));
    }
    if (auto* b = body_.get()) {
        b->setFontSize(bodyFont);
        b->setSize(width - 2 * pad, bodyHeight);
        b->transform().setLocalPosition(
            anvil::Vec3(0, height / 2.0f - pad - titleHeight - bodyHeight / 2.0f, 0));
    }
}

}  // namespace app
