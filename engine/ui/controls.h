// The engine's screen-space controls, used under a UICanvas (or any UI root): UIImage (a sprite
// with a colour), UIText (a label) and UISlider (a value in a range shown by a fill). The image and
// the text are the sprite and label widgets under their own type names, so content can say what
// it means.
#pragma once

#include "engine/core/event.h"
#include "engine/ui/label.h"
#include "engine/ui/pointer.h"
#include "engine/ui/sprite.h"

namespace anvil {

class UIImage : public UISprite {
    ANVIL_COMPONENT(UIImage)
public:
    UIImage() = default;
    UIImage(const UIImage&) = default;
    static void reflect(TypeBuilder<UIImage>& t) { t.base<UISprite>(); }
};

class UIText : public UILabel {
    ANVIL_COMPONENT(UIText)
public:
    UIText() = default;
    UIText(const UIText&) = default;
    static void reflect(TypeBuilder<UIText>& t) { t.base<UILabel>(); }
};

enum class UISliderDirection : std::uint8_t { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
const EnumInfo& reflectEnum(UISliderDirection);

// A value between minValue and maxValue. The fill widget shows it: a filled sprite gets the
// normalised value as its fill amount; any other widget is resized along the direction from the
// start edge of the slider's own widget (the track). An optional handle moves along the track.
// When the track widget takes input and the slider is interactable, presses and drags set it.
class UISlider : public Component, public UIPointerHandler {
    ANVIL_COMPONENT(UISlider)
public:
    UISlider() = default;
    UISlider(const UISlider&) = default;  // configuration only: an Event copies no subscribers
    static void reflect(TypeBuilder<UISlider>& t);

    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    // A range with max below min is swapped.
    void setRange(float min, float max);
    float value() const;
    // Clamps to the range (and rounds with wholeNumbers); raises valueChanged when it changes.
    void setValue(float v);
    // Sets the value without raising valueChanged.
    void setValueWithoutNotify(float v);
    float normalizedValue() const;
    void setNormalizedValue(float t) { setValue(minValue_ + (maxValue_ - minValue_) * t); }
    bool wholeNumbers() const { return wholeNumbers_; }
    void setWholeNumbers(bool w) { wholeNumbers_ = w; }
    UISliderDirection direction() const { return direction_; }
    void setDirection(UISliderDirection d) { direction_ = d; }
    UIWidget* fill() const { return fill_.get(); }
    void setFill(UIWidget* w) { fill_.reset(w); }
    Transform* handle() const { return handle_.get(); }
    void setHandle(Transform* t) { handle_.reset(t); }
    bool interactable() const { return interactable_; }
    void setInteractable(bool i) { interactable_ = i; }

    Event<float> valueChanged;

    // Shows the value on the fill and the handle (also done after every frame).
    void updateVisuals();

    void onPointerPress(bool down) override;
    void onPointerDrag(Vec2 delta) override;

    void remapReferences(const RefRemap& map) override {
        fill_.remap(map);
        handle_.remap(map);
    }

protected:
    void onEnable() override { updateVisuals(); }
    void onLateUpdate() override { updateVisuals(); }

private:
    float clampValue(float v) const;
    void setFromPointer();

    float minValue_ = 0;
    float maxValue_ = 1;
    float value_ = 0;
    bool wholeNumbers_ = false;
    UISliderDirection direction_ = UISliderDirection::LeftToRight;
    Ref<UIWidget> fill_;
    Ref<Transform> handle_;
    bool interactable_ = true;
};

}  // namespace anvil
