// Camera: field of view, clip planes, clear colour and projection of the object it sits on.
// The enabled camera marked main (setMain, or the tag "MainCamera") supplies the engine's main
// camera view (Engine::setMainCameraSource), which taps and world-to-screen read; with several,
// the one enabled first wins, and when it goes away the next one takes over, or there is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/content/reflect.h"
#include "engine/core/camera_math.h"
#include "engine/core/component.h"
#include "engine/core/transient.h"

namespace anvil {

class RenderWorld;

enum class CameraClear { SolidColor, DepthOnly, Nothing };
const EnumInfo& reflectEnum(CameraClear);

class Camera : public Component {
    ANVIL_COMPONENT(Camera)
public:
    Camera() = default;
    Camera(const Camera&) = default;
    ~Camera() override;

    float fieldOfView() const { return fieldOfView_; }  // vertical, degrees
    // Out-of-range values are logged and ignored: the field of view stays in (0, 180), the near
    // plane in front of the camera and the far plane beyond the near one.
    void setFieldOfView(float degrees);
    float nearClip() const { return near_; }
    void setNearClip(float n);
    float farClip() const { return far_; }
    void setFarClip(float f);
    bool orthographic() const { return orthographic_; }
    void setOrthographic(bool o) { orthographic_ = o; }
    float orthographicSize() const { return orthographicSize_; }
    void setOrthographicSize(float s) { orthographicSize_ = s > 0 ? s : orthographicSize_; }
    Color clearColor() const { return clearColor_; }
    void setClearColor(Color c) { clearColor_ = c; }
    CameraClear clearFlags() const { return clear_; }
    void setClearFlags(CameraClear c) { clear_ = c; }
    // Cameras draw in ascending depth.
    float depth() const { return depth_; }
    void setDepth(float d) { depth_ = d; }
    // Layers this camera draws (bit per layer).
    std::uint32_t cullingMask() const { return static_cast<std::uint32_t>(cullingMask_); }
    void setCullingMask(std::uint32_t m) { cullingMask_ = static_cast<std::int32_t>(m); }
    bool drawsLayer(int layer) const { return layer >= 0 && layer < 32 && ((cullingMask() >> layer) & 1u); }

    // Marked main: the engine's main camera view comes from the enabled camera marked main.
    bool isMain() const;
    void setMain(bool main) { main_ = main; }

    // The view as of now: pose from the transform (scale ignored), screen size from the engine's
    // screen.
    CameraView view() const;
    Ray screenPointToRay(Vec2 screen) const { return view().screenPointToRay(screen); }
    Vec3 worldToScreenPoint(Vec3 world) const { return view().worldToScreenPoint(world); }
    Vec3 worldToViewportPoint(Vec3 world) const { return view().worldToViewportPoint(world); }

    // The camera supplying the main view of the current engine, or null.
    static Camera* main();

    static void reflect(TypeBuilder<Camera>& t);

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class RenderWorld;
    float fieldOfView_ = 60;
    float near_ = 0.3f;
    float far_ = 1000;
    bool orthographic_ = false;
    float orthographicSize_ = 5;
    Color clearColor_{0.19f, 0.3f, 0.47f, 1};
    CameraClear clear_ = CameraClear::SolidColor;
    float depth_ = 0;
    std::int32_t cullingMask_ = -1;  // every layer
    bool main_ = false;
    // Run-time: where it is listed while enabled; a copy is listed when it is enabled itself.
    Transient<RenderWorld*> world_;
    Transient<std::size_t> worldIndex_;
    Transient<std::uint64_t> enableSerial_;  // order of enabling, for picking the main camera
};

}  // namespace anvil
