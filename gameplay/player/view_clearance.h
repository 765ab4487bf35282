// ViewClearance: keeps the first-person view clear. The player walks through crates (the Player
// and Box layers do not collide) and a tentacle can rise right in front of the eyes; either would
// fill the screen until the camera is through it. Each frame, after the camera's own motion, every
// body near the camera (a crate, a tentacle with all its segments, a barrel, decor) that the
// camera is inside of, or that spans more than `_maxCover` of the screen's narrower side, is
// hidden (every renderer of the body) and shown again the frame it no longer does. Enemies, their
// ragdolls, shots, the floor and the player's own rig are never hidden.
#pragma once

#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"

namespace anvil {
class Collider;
class Renderer;
class GameObject;
}  // namespace anvil

namespace Player {

class ViewClearance : public anvil::Component {
    ANVIL_COMPONENT(ViewClearance)
public:
    static void reflect(anvil::TypeBuilder<ViewClearance>& t) {
        t.field("_reach", &ViewClearance::_reach);
        t.field("_maxCover", &ViewClearance::_maxCover);
    }

    // Configured.
    float _reach = 6.0f;     // units around the camera that are looked at
    float _maxCover = 0.5f;  // share of the screen's narrower side a body may span

    // Whether this renderer is hidden because it is in the way (tests, screenshots).
    bool IsHidden(const anvil::Renderer& aRenderer) const;
    std::size_t HiddenCount() const { return _hidden->size(); }

protected:
    void onLateUpdate() override;
    void onDisable() override;

private:
    struct Body {
        anvil::GameObject* object;
        anvil::Vec3 lo, hi;  // world box around its colliders
        bool inside;         // the camera is within one of them
    };
    bool InTheWay(const Body& aBody) const;
    void Collect(anvil::GameObject& aBody, std::vector<anvil::Renderer*>& aOut) const;
    void ShowAll();

    anvil::Transient<std::vector<anvil::Ref<anvil::Renderer>>> _hidden;
    anvil::Transient<std::vector<anvil::Renderer*>> _inTheWay;  // this frame's, reused
    anvil::Transient<std::vector<Body>> _bodies;                // this frame's, reused
};

}  // namespace Player
