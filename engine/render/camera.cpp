// Camera component: its settings, its view, and its place in the RenderWorld.
#include "engine/render/camera.h"

#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/render_world.h"

namespace anvil {

namespace {
// Guards a camera's settings, lists it in the RenderWorld while it is enabled and assembles its
// view on request. The setters here refuse a bad value and keep the old one, whereas onEnable
// replaces bad values, since reflected fields are filled without passing through the setters. Once
// the values are usable, onEnable adds the camera to the RenderWorld; onDisable and the destructor
// remove it while world_ is set. Camera::main() goes the other way, from the current engine
// through its RenderWorld to a camera.
std::string where(const Component& c) {
    return std::string(c.typeName()) + (c.attached() ? " on " + c.gameObject().path() : std::string());
}
}  // namespace

const EnumInfo& reflectEnum(CameraClear) {
    return enumNames<CameraClear>("CameraClear", {{"SolidColor", CameraClear::SolidColor},
                                                  {"DepthOnly", CameraClear::DepthOnly},
                                                  {"Nothing", CameraClear::Nothing}});
}

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("fieldOfView", &Camera::fieldOfView_);
    t.field("nearClip", &Camera::near_);
    t.field("farClip", &Camera::far_);
    t.field("orthographic", &Camera::orthographic_);
    t.field("orthographicSize", &Camera::orthographicSize_);
    t.field("clearColor", &Camera::clearColor_);
    t.field("clearFlags", &Camera::clear_);
    t.field("depth", &Camera::depth_);
    t.field("cullingMask", &Camera::cullingMask_);
    t.field("main", &Camera::main_);
}

Camera::~Camera() {
    if (world_) world_->remove(*this);
}

void Camera::setFieldOfView(float degrees) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(degrees > 0 && degrees < 180)) {
        Log::warning(where(*this) + ": field of view " + std::to_string(degrees) + " is outside (0, 180)");
        return;
    }
    fieldOfView_ = degrees;
}

void Camera::setNearClip(float n) {
    // Checked against the current far plane, so call order matters when both planes move: going
    // from 0.3 and 1000 to 2000 and 5000, the far plane has to be set first.
    if (!(n > 0 && n < far_)) {
        Log::warning(where(*this) + ": near plane " + std::to_string(n) +
                     " must be above 0 and below the far plane");
        return;
    }
    near_ = n;
}

void Camera::setFarClip(float f) {
    // The mirror case: to bring the far plane below the current near plane, lower the near one
    // first. Infinity would pass the comparison, hence isfinite.
    if (!(f > near_) || !std::isfinite(f)) {
        Log::warning(where(*this) + ": far plane " + std::to_string(f) + " must lie beyond the near plane");
        return;
    }
    far_ = f;
}

bool Camera::isMain() const {
    // Either mark is enough, so setMain(false) does not unmark an object tagged "MainCamera".
    return main_ || (attached() && gameObject().compareTag("MainCamera"));
}

CameraView Camera::view() const {
    CameraView v;
    if (attached()) {
        v.position = transform().position();
        v.rotation = transform().rotation();
    }
    v.fieldOfView = fieldOfView_;
    v.nearClip = near_;
    v.farClip = far_;
    v.orthographic = orthographic_;
    v.orthographicSize = orthographicSize_;
    // Outside the world the engine's screen is not consulted, and screenSize keeps the default of
    // CameraView.
    if (inWorld()) {
        Screen& s = engine().screen();
        v.screenSize = Vec2(static_cast<float>(s.width()), static_cast<float>(s.height()));
    }
    return v;
}

Camera* Camera::main() {
    // With no current engine, or no RenderWorld for it, the result is null, so callers have to
    // test it.
    Engine* e = Engine::currentOrNull();
    RenderWorld* w = e ? RenderWorld::find(*e) : nullptr;
    return w ? w->mainCamera() : nullptr;
}

void Camera::onEnable() {
    // Content writes the fields directly; values that would break the projection are reported
    // once, naming the object, and replaced so the frame still draws.
    if (!(fieldOfView_ > 0 && fieldOfView_ < 180)) {
        Log::error(where(*this) + ": fieldOfView " + std::to_string(fieldOfView_) +
                   " is outside (0, 180); using 60");
        fieldOfView_ = 60;
    }
    // The near plane is settled before the far one, whose check and fallback both depend on it.
    if (!(near_ > 0) || !std::isfinite(near_)) {
        Log::error(where(*this) + ": nearClip " + std::to_string(near_) + " must be above 0; using 0.3");
        near_ = 0.3f;
    }
    if (!(far_ > near_) || !std::isfinite(far_)) {
        Log::error(where(*this) + ": farClip " + std::to_string(far_) + " must lie beyond nearClip; using " +
                   std::to_string(near_ * 1000));
        // Scaling from near_ keeps the planes in order: near 0.5 with far 0.2 gives a far plane of
        // 500.
        far_ = near_ * 1000;
    }
    if (!(orthographicSize_ > 0) || !std::isfinite(orthographicSize_)) {
        Log::error(where(*this) + ": orthographicSize " + std::to_string(orthographicSize_) +
                   " must be above 0; using 5");
        orthographicSize_ = 5;
    }
    RenderWorld::of(engine()).add(*this);
}

void Camera::onDisable() {
    if (world_) world_->remove(*this);
}

}  // namespace anvil
