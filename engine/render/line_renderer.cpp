// LineRenderer points, widths and colours along the line.
#include "engine/render/line_renderer.h"

#include <algorithm>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace anvil {

void LineRenderer::reflect(TypeBuilder<LineRenderer>& t) {
    t.base<Renderer>();
    t.field("positions", &LineRenderer::positions_);
    t.field("useWorldSpace", &LineRenderer::useWorldSpace_);
    t.field("loop", &LineRenderer::loop_);
    t.field("startWidth", &LineRenderer::startWidth_);
    t.field("endWidth", &LineRenderer::endWidth_);
    t.field("startColor", &LineRenderer::startColor_);
    t.field("endColor", &LineRenderer::endColor_);
}

// Shrinking discards points from the tail, so growing again gives points at the origin there, not
// the old ones.
void LineRenderer::setPositionCount(std::size_t n) {
    positions_.resize(n, Vec3(0.0f));
}

Vec3 LineRenderer::getPosition(std::size_t index) const {
    return index < positions_.size() ? positions_[index] : Vec3(0.0f);
}

void LineRenderer::setPosition(std::size_t index, Vec3 p) {
    if (index >= positions_.size()) {
        // The object's path is added only when the component is attached; a detached line still
        // reports the index and the count.
        Log::warning("LineRenderer" + (attached() ? " on " + gameObject().path() : std::string()) +
                     ": point " + std::to_string(index) + " is beyond its " +
                     std::to_string(positions_.size()) + " points");
        return;
    }
    positions_[index] = p;
}

void LineRenderer::setPositions(std::vector<Vec3> points) {
    positions_ = std::move(points);
}

float LineRenderer::widthAt(float t) const {
    t = std::clamp(t, 0.0f, 1.0f);
    return startWidth_ + (endWidth_ - startWidth_) * t;
}

Color LineRenderer::colorAt(float t) const {
    return Color::lerp(startColor_, endColor_, std::clamp(t, 0.0f, 1.0f));
}

void LineRenderer::setColor(Color c) {
    startColor_ = endColor_ = c;
}

// An index out of range starts as the origin from getPosition, and for a local line that origin
// still goes through the transform. Without an object there is no transform to apply, so local
// points come back unchanged.
Vec3 LineRenderer::worldPosition(std::size_t index) const {
    Vec3 p = getPosition(index);
    return useWorldSpace_ || !attached() ? p : transform().transformPoint(p);
}

}  // namespace anvil
