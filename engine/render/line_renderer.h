// LineRenderer: a polyline of points drawn as a camera-facing strip whose width and colour run
// from the start to the end of the line. Switching the component off (setEnabled(false)) hides the
// line; its material's texture tiling ("_MainTex" scale) repeats the texture along the line.
#pragma once

#include <vector>

#include "engine/render/renderer.h"

namespace anvil {

class LineRenderer : public Renderer {
    ANVIL_COMPONENT(LineRenderer)
public:
    LineRenderer() : Renderer(RendererKind::Line) {}
    LineRenderer(const LineRenderer&) = default;

    std::size_t positionCount() const { return positions_.size(); }
    // Grows (new points at the origin) or shrinks the line.
    void setPositionCount(std::size_t n);
    Vec3 getPosition(std::size_t index) const;    // origin when out of range
    void setPosition(std::size_t index, Vec3 p);  // out of range: logged, ignored
    const std::vector<Vec3>& positions() const { return positions_; }
    void setPositions(std::vector<Vec3> points);

    // Points are world coordinates, or local to the object when false.
    bool useWorldSpace() const { return useWorldSpace_; }
    void setUseWorldSpace(bool w) { useWorldSpace_ = w; }
    bool loop() const { return loop_; }
    void setLoop(bool l) { loop_ = l; }

    float startWidth() const { return startWidth_; }
    float endWidth() const { return endWidth_; }
    void setStartWidth(float w) { startWidth_ = w; }
    void setEndWidth(float w) { endWidth_ = w; }
    void setWidth(float w) { startWidth_ = endWidth_ = w; }
    // Width at a fraction 0..1 of the line.
    float widthAt(float t) const;
    Color startColor() const { return startColor_; }
    Color endColor() const { return endColor_; }
    void setStartColor(Color c) { startColor_ = c; }
    void setEndColor(Color c) { endColor_ = c; }
    Color colorAt(float t) const;
    // The start colour; setting it colours the whole line.
    Color color() const override { return startColor_; }
    void setColor(Color c) override;

    // Points in world space, whatever `useWorldSpace` says.
    Vec3 worldPosition(std::size_t index) const;

    static void reflect(TypeBuilder<LineRenderer>& t);

private:
    std::vector<Vec3> positions_;
    bool useWorldSpace_ = true;
    bool loop_ = false;
    float startWidth_ = 0.1f, endWidth_ = 0.1f;
    Color startColor_ = Color::white(), endColor_ = Color::white();
};

}  // namespace anvil
