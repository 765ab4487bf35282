// Light component: its settings and its place in the RenderWorld.
#include "engine/render/light.h"

#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/render_world.h"

namespace anvil {

namespace {
// Holds a light's settings to usable ranges and lists it in the RenderWorld while it is enabled. A
// bad angle passed to setSpotAngle is refused, but onEnable replaces bad field values, because
// reflection writes them directly. Removal happens in onDisable or, if world_ is still set, in the
// destructor.
std::string where(const Component& c) {
    return std::string(c.typeName()) + (c.attached() ? " on " + c.gameObject().path() : std::string());
}
}  // namespace

const EnumInfo& reflectEnum(LightType) {
    return enumNames<LightType>(
        "LightType",
        {{"Directional", LightType::Directional}, {"Point", LightType::Point}, {"Spot", LightType::Spot}});
}

void Light::reflect(TypeBuilder<Light>& t) {
    t.field("type", &Light::type_);
    t.field("color", &Light::color_);
    t.field("intensity", &Light::intensity_);
    t.field("range", &Light::range_);
    t.field("spotAngle", &Light::spotAngle_);
    t.field("shadows", &Light::shadows_);
    t.field("ambient", &Light::ambient_);
}

Light::~Light() {
    if (world_) world_->remove(*this);
}

void Light::setSpotAngle(float a) {
    // Both ends are allowed, so 1 and 179 pass; NaN fails the comparisons and leaves the old angle
    // in place.
    if (!(a >= 1 && a <= 179)) {
        Log::warning(where(*this) + ": spot angle " + std::to_string(a) + " is outside [1, 179]");
        return;
    }
    spotAngle_ = a;
}

Vec3 Light::direction() const {
    // Without an object there is no transform to ask, so a fixed unit vector along +Z stands in.
    return attached() ? transform().forward() : Vec3(0, 0, 1);
}

void Light::onEnable() {
    if (!(spotAngle_ >= 1 && spotAngle_ <= 179)) {
        Log::error(where(*this) + ": spotAngle " + std::to_string(spotAngle_) +
                   " is outside [1, 179]; using 30");
        spotAngle_ = 30;
    }
    // Zero is a valid intensity and stays; negative values, NaN and infinity become 1.
    if (!(intensity_ >= 0) || !std::isfinite(intensity_)) {
        Log::error(where(*this) + ": intensity " + std::to_string(intensity_) +
                   " must be 0 or more; using 1");
        intensity_ = 1;
    }
    if (!(range_ >= 0) || !std::isfinite(range_)) {
        Log::error(where(*this) + ": range " + std::to_string(range_) + " must be 0 or more; using 10");
        range_ = 10;
    }
    RenderWorld::of(engine()).add(*this);
}

void Light::onDisable() {
    if (world_) world_->remove(*this);
}

}  // namespace anvil
