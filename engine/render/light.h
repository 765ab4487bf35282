// Light: directional, point or spot light data for the backend's lighting pass.
#pragma once

#include <cstddef>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace anvil {

class RenderWorld;

enum class LightType { Directional, Point, Spot };
const EnumInfo& reflectEnum(LightType);

class Light : public Component {
    ANVIL_COMPONENT(Light)
public:
    Light() = default;
    Light(const Light&) = default;
    ~Light() override;

    LightType type() const { return type_; }
    void setType(LightType t) { type_ = t; }
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    float intensity() const { return intensity_; }
    void setIntensity(float i) { intensity_ = i < 0 ? 0 : i; }
    float range() const { return range_; }  // point and spot
    void setRange(float r) { range_ = r < 0 ? 0 : r; }
    float spotAngle() const { return spotAngle_; }  // full cone angle in degrees
    void setSpotAngle(float a);
    bool shadows() const { return shadows_; }
    void setShadows(bool s) { shadows_ = s; }
    // Ambient light colour added to every surface when this light is the scene's main light.
    Color ambient() const { return ambient_; }
    void setAmbient(Color c) { ambient_ = c; }

    // World direction the light shines (the object's forward).
    Vec3 direction() const;

    static void reflect(TypeBuilder<Light>& t);

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class RenderWorld;
    LightType type_ = LightType::Directional;
    Color color_ = Color::white();
    float intensity_ = 1;
    float range_ = 10;
    float spotAngle_ = 30;
    bool shadows_ = false;
    Color ambient_{0.4f, 0.4f, 0.45f, 1};
    // Run-time: where it is listed while enabled; a copy is listed when it is enabled itself.
    Transient<RenderWorld*> world_;
    Transient<std::size_t> worldIndex_;
};

}  // namespace anvil
