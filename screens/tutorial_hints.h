// Tutorial hints: two self-running hand animations placed in screen templates. TutorialDragToMove
// steers the hand between way points (a hint to drag); TutorialTapToPlay rocks the hand down and
// up while a wave ring under the finger grows and fades (a hint to tap), forever.
#pragma once

#include <memory>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/curve.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/ui/label.h"
#include "engine/ui/root.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "shell/ui_element.h"

namespace Hivekit::Tasks {
class HiveTaskManager;
}

namespace Korvel {

class TutorialDragToMove : public UIElement {
    ANVIL_COMPONENT(TutorialDragToMove)
public:
    TutorialDragToMove() = default;
    TutorialDragToMove(const TutorialDragToMove&) = default;
    static void reflect(anvil::TypeBuilder<TutorialDragToMove>& t) {
        t.field("handPivot", &TutorialDragToMove::handPivot);
        t.field("maxVelocity", &TutorialDragToMove::maxVelocity);
        t.field("maxForce", &TutorialDragToMove::maxForce);
        t.field("maxSpeed", &TutorialDragToMove::maxSpeed);
        t.field("arriveDistance", &TutorialDragToMove::arriveDistance);
        t.field("mass", &TutorialDragToMove::mass);
        t.field("wayPoints", &TutorialDragToMove::wayPoints);
    }

    anvil::Ref<anvil::Transform> handPivot;
    float maxVelocity = 12;
    float maxForce = 12;
    float maxSpeed = 12;
    float arriveDistance = 50;
    float mass = 2;
    std::vector<anvil::Ref<anvil::Transform>> wayPoints;

    int CurrentIndex() const { return _s->index; }
    anvil::Vec3 Velocity() const { return _s->velocity; }

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    struct State {
        int index = 0;
        bool hasTarget = false;
        anvil::Vec3 target{0.0f}, desired{0.0f}, steering{0.0f}, velocity{0.0f};
    };
    anvil::Transient<State> _s;
};

class TutorialTapToPlay : public UIElement {
    ANVIL_COMPONENT(TutorialTapToPlay)
public:
    TutorialTapToPlay() = default;
    TutorialTapToPlay(const TutorialTapToPlay&) = default;
    static void reflect(anvil::TypeBuilder<TutorialTapToPlay>& t) {
        t.field("handPivot", &TutorialTapToPlay::handPivot);
        t.field("rotationDuration", &TutorialTapToPlay::rotationDuration);
        t.field("fromRotation", &TutorialTapToPlay::fromRotation);
        t.field("toRotation", &TutorialTapToPlay::toRotation);
        t.field("rotationCurve", &TutorialTapToPlay::rotationCurve);
        t.field("handWave", &TutorialTapToPlay::handWave);
        t.field("fromScale", &TutorialTapToPlay::fromScale);
        t.field("toScale", &TutorialTapToPlay::toScale);
    }

    anvil::Ref<anvil::Transform> handPivot;
    float rotationDuration = 0.4f;
    anvil::Vec3 fromRotation{0.0f}, toRotation{0.0f};  // Euler degrees
    anvil::AnimationCurve rotationCurve;
    anvil::Ref<anvil::UISprite> handWave;
    anvil::Vec3 fromScale{1.0f}, toScale{1.0f};

    // The rotate-hand and reset steps (one frame each; true when finished).
    bool RotateHand();
    bool ResetHand();

protected:
    void onStart() override;
    void onDestroy() override;

private:
    bool Step(bool aBack);
    struct State {
        float time = 0;
        std::shared_ptr<Hivekit::Tasks::HiveTaskManager> tasks;
    };
    anvil::Transient<State> _s;
};

}  // namespace Korvel
