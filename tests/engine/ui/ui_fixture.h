// A small UI scene for the toolkit's tests: an engine with a 414 x 896 screen, a UI root of the
// default active height (1792, so one pixel is two units) and a UI camera.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/ui/camera.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/widget.h"

namespace uitest {

using namespace anvil;

// Records every notification as "object:kind:pointer".
struct Recorder : Component, UIPointerHandler {
    ANVIL_COMPONENT(Recorder)
public:
    std::vector<std::string>* log = nullptr;
    Vec2 dragSum{0.0f};
    void onPointerHover(bool over) override { put(over ? "over" : "out"); }
    void onPointerPress(bool down) override { put(down ? "down" : "up"); }
    void onPointerClick() override { put("click"); }
    void onPointerDrag(Vec2 d) override {
        dragSum += d;
        put("drag");
    }

private:
    void put(const char* what) {
        if (log)
            log->push_back(gameObject().name() + ":" + what + ":" +
                           std::to_string(UICamera::currentTouchId()));
    }
};

struct UIScene {
    Engine engine;
    GameObject* rootObject = nullptr;
    UIRoot* root = nullptr;
    UICamera* camera = nullptr;
    std::vector<std::string> log;

    UIScene() {
        engine.screen().setSize(414, 896);
        rootObject = &engine.createObject("UIRoot");
        root = &rootObject->addComponent<UIRoot>();
        camera = &engine.createObject("UICamera").addComponent<UICamera>();
    }
    UIModule& ui() { return UIModule::of(engine); }

    // A widget under `parent` (the root when null) at a UI position with a size.
    UIWidget& widget(const std::string& name, Vec2 pos, int w, int h, bool input = true,
                     Transform* parent = nullptr, int depth = 0) {
        GameObject& o = engine.createObject(name, parent ? parent : &rootObject->transform());
        o.transform().setLocalPosition(Vec3(pos, 0.0f));
        auto& wd = o.addComponent<UIWidget>();
        wd.setSize(w, h);
        wd.setTakesInput(input);
        wd.setDepth(depth);
        auto& r = o.addComponent<Recorder>();
        r.log = &log;
        return wd;
    }
    // Pixel position of a UI point.
    Vec2 px(Vec2 ui) const { return root->uiToScreen(ui); }
    void frame() { engine.step(1.0f / 60); }
};

}  // namespace uitest
