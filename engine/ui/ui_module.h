// UIModule: the toolkit's engine module. It lays out every UI root (labels that size themselves,
// anchors, the flattened draw order), dispatches pointers for the UI camera in the input slot,
// and builds the frame's draw list for the graphics backend. Roots and cameras register with it
// when enabled; `UIModule::of(engine)` adds it on first use.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/module.h"
#include "engine/core/ref.h"
#include "engine/ui/draw_list.h"

namespace anvil {

class Engine;
struct Pointer;
class GameObject;
class UICamera;
class UIPanel;
class UIRootBase;
class UIWidget;

// One widget in the flattened draw order, with its placement on the screen.
struct UIEntry {
    UIWidget* widget = nullptr;
    const UIRootBase* root = nullptr;
    // Widget-local units to screen pixels: pixel = axisX * x + axisY * y + origin.
    Vec2 axisX{1, 0}, axisY{0, 1}, origin{0, 0};
    float alpha = 1;  // final alpha
    bool clipped = false;
    Vec4 clip{0.0f};  // xMin, yMin, xMax, yMax in pixels
    int rootOrder = 0;
    int panelDepth = 0;
    std::uint32_t order = 0;  // tree order
};

class UIModule : public Module {
public:
    static UIModule& of(Engine& engine);

    void onInput(Engine& engine) override;
    void onShutdown(Engine& engine) override;

    // Applies self-sizing and anchors and rebuilds the draw order from the current transforms.
    void layout(Engine& engine);
    // Widgets in draw order (back to front) as of the last layout. A widget disabled or destroyed
    // since then has a null `widget` in its entry.
    const std::vector<UIEntry>& entries() const { return sorted_; }
    // The front-most object under a pixel whose widget takes input (as of the last layout), or null.
    GameObject* hitTest(Vec2 pixel, std::int32_t layerMask = -1) const;

    // Lays out and builds this frame's triangles; valid until the next call.
    const UIDrawList& buildDrawList(Engine& engine);
    const UIDrawList& drawList() const { return drawList_; }

    // Pointer state as the camera last saw it.
    GameObject* hovered(int pointerId) const;
    GameObject* pressed(int pointerId) const;
    // Whether the pointer is over a widget that takes input (3D taps may want to skip it).
    bool isPointerOverUI(int pointerId) const { return hovered(pointerId) != nullptr; }

    // Registration (roots and cameras call these when enabled and disabled).
    void addRoot(UIRootBase& root);
    void removeRoot(UIRootBase& root);
    void addCamera(UICamera& camera);
    void removeCamera(UICamera& camera);
    // Drops a widget from the lists of the last layout (widgets call it when disabled).
    void forget(UIWidget& widget);
    const std::vector<UIRootBase*>& roots() const;
    bool firstRootOnItsObject(const UIRootBase& root) const;

private:
    struct PointerState {
        int id = 0;
        Ref<GameObject> hovered;
        Ref<GameObject> pressed;
        Vec2 pressPosition{0.0f};
        Vec2 lastPosition{0.0f};
        float maxDistance = 0;
        bool isPressed = false;
        bool seen = false;
    };
    struct WalkState;
    void walk(Transform& t, const WalkState& parent);
    void dispatch(Engine& engine, UICamera& camera);
    // The steps of dispatch: one live pointer; the hovering mouse with no button held; pointers
    // that vanished without going up.
    void dispatchPointer(Engine& engine, UICamera& camera, const Pointer p);
    void hoverIdleMouse(Engine& engine, UICamera& camera);
    void releaseVanished();
    void buildGeometry(Engine& engine);
    PointerState& state(int id);

    mutable std::vector<UIRootBase*> roots_;  // compacted lazily after removals
    mutable std::unordered_map<const UIRootBase*, std::size_t> rootIndex_;
    mutable bool rootsHaveGaps_ = false;
    std::vector<UICamera*> cameras_;
    std::vector<UIEntry> entries_;
    std::vector<UIEntry> sorted_;
    std::vector<std::uint32_t> sortIndex_;
    std::vector<PointerState> pointers_;
    UIDrawList drawList_;
    UIGeometry geometry_;
    Vec2 lastScreen_{-1.0f};
    bool forceAnchors_ = false;
    std::uint32_t pass_ = 0;
    std::uint32_t order_ = 0;
};

}  // namespace anvil
