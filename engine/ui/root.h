// UI roots: the top of a tree of widgets. The root maps its "active" virtual height (1792 unless
// configured) to the screen height, so UI positions are virtual units with the origin at the
// screen centre, and the virtual width follows the screen's aspect ratio. On a screen wider than
// the design (828 x 1792 unless configured: a landscape phone) scaling by the height alone would
// shrink every text to a few pixels, so there the UI scales by the geometric mean of the height
// and width scales, but never so far that less than the wide minimum height (1240) fits the
// screen: the popups and bars laid out for the design still fit one above the other. UIRoot is the game's
// retained-mode UI; UICanvas is a screen-space root for the engine's own controls (slider, image,
// text), drawn in front of the UI roots unless its sort order says otherwise.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"

namespace anvil {

class Engine;

class UIRootBase : public Component {
public:
    UIRootBase() = default;
    UIRootBase(const UIRootBase&) = default;

    // The virtual height that maps to the screen height (at least 1) on the current screen: the
    // configured height up to the design's aspect, less on a wider screen (see above).
    int activeHeight() const;
    // The configured height (the design's).
    int designHeight() const { return manualHeight_ < 1 ? 1 : manualHeight_; }
    void setActiveHeight(int h) { manualHeight_ = h; }
    // The active height of a root configured for aDesignWidth x aDesignHeight, on a screen of
    // aScreenWidth x aScreenHeight pixels, held at aWideMinHeight or more on wide screens.
    static int ActiveHeightFor(int aDesignWidth, int aDesignHeight, int aWideMinHeight, float aScreenWidth,
                               float aScreenHeight);
    // On a wide screen (active height under the design's), the least font size in virtual units
    // that prints minTextPixels high (0: no minimum); on the design's aspect or narrower, none.
    int minFontUnits() const;
    void setMinTextPixels(float p) { minTextPixels_ = p; }
    // Roots draw in ascending sort order; pointers reach the highest first.
    int sortOrder() const { return sortOrder_; }
    void setSortOrder(int s) { sortOrder_ = s; }

    // Pixel size of the screen this root is shown on (the engine's screen; 414 x 896 when detached).
    Vec2 screenSize() const;
    // Virtual size: (screen width / screen height × active height, active height).
    Vec2 virtualSize() const;
    // Screen pixels per virtual unit.
    float pixelsPerUnit() const;
    // Screen pixels (origin bottom-left) to virtual units (origin at the centre), and back.
    Vec2 screenToUI(Vec2 pixel) const;
    Vec2 uiToScreen(Vec2 ui) const;

protected:
    void onEnable() override;
    void onDisable() override;

    // The layout fields both kinds of root read from content; only the name of the height differs.
    template <class Root>
    static void reflectLayout(TypeBuilder<Root>& t, const char* aHeightName) {
        t.field(aHeightName, &UIRootBase::manualHeight_);
        t.limit(aHeightName, 1, 16384);  // the virtual height the UI scales to
        t.field("designWidth", &UIRootBase::designWidth_);
        t.field("wideMinHeight", &UIRootBase::wideMinHeight_);
        t.field("minTextPixels", &UIRootBase::minTextPixels_);
        t.limit("designWidth", 1, 16384);
        t.limit("wideMinHeight", 0, 16384);
        t.limit("minTextPixels", 0, 256);
        t.field("sortOrder", &UIRootBase::sortOrder_);
    }

    std::int32_t manualHeight_ = 1792;
    std::int32_t designWidth_ = 828;
    std::int32_t wideMinHeight_ = 1240;
    float minTextPixels_ = 0;
    std::int32_t sortOrder_ = 0;
};

class UIRoot : public UIRootBase {
    ANVIL_COMPONENT(UIRoot)
public:
    UIRoot() = default;
    UIRoot(const UIRoot&) = default;
    static void reflect(TypeBuilder<UIRoot>& t) { reflectLayout(t, "activeHeight"); }
};

class UICanvas : public UIRootBase {
    ANVIL_COMPONENT(UICanvas)
public:
    UICanvas() { sortOrder_ = 100; }
    UICanvas(const UICanvas&) = default;
    static void reflect(TypeBuilder<UICanvas>& t) { reflectLayout(t, "referenceHeight"); }
};

}  // namespace anvil
