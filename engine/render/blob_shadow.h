// BlobShadow: a soft dark disc on the ground under a character or prop (cheap stand-in for real
// shadows on a phone). It sits on the object it belongs to; the disc lies at `groundHeight` below
// the object's position and fades and shrinks as the object rises. It is listed in the engine's
// RenderWorld while enabled, and the GL backend draws what is listed there.
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace anvil {

class RenderWorld;

class BlobShadow : public Component {
    ANVIL_COMPONENT(BlobShadow)
public:
    BlobShadow() = default;
    BlobShadow(const BlobShadow&) = default;
    ~BlobShadow() override;

    float radius() const { return radius_; }  // world units at ground contact
    void setRadius(float r) { radius_ = r > 0 ? r : 0; }
    float opacity() const { return opacity_; }  // 0..1 darkness at the centre
    void setOpacity(float o) { opacity_ = o < 0 ? 0 : o > 1 ? 1 : o; }
    float groundHeight() const { return groundHeight_; }  // world y of the floor
    void setGroundHeight(float y) { groundHeight_ = y; }
    // Height above the ground at which the shadow has faded out.
    float fadeHeight() const { return fadeHeight_; }
    void setFadeHeight(float h) { fadeHeight_ = h > 0.01f ? h : 0.01f; }

    static void reflect(TypeBuilder<BlobShadow>& t) {
        t.field("radius", &BlobShadow::radius_);
        t.field("opacity", &BlobShadow::opacity_);
        t.field("groundHeight", &BlobShadow::groundHeight_);
        t.field("fadeHeight", &BlobShadow::fadeHeight_);
    }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class RenderWorld;
    float radius_ = 0.5f;
    float opacity_ = 0.45f;
    float groundHeight_ = 0;
    float fadeHeight_ = 3;
    // Run-time: where it is listed while enabled; a copy is listed when it is enabled itself.
    Transient<RenderWorld*> world_;
    Transient<std::size_t> worldIndex_;
};

}  // namespace anvil
