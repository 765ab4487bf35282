// Mesh: triangle geometry with normals and texture coordinates, plus named blend shapes, kept on
// the CPU. The GL backend uploads a mesh and re-uploads it when `version()` changes. The
// procedural primitives the game is built from (box, sphere, capsule, cylinder, cone, plane, torus)
// come from the factory functions below; each is centred on the origin with outward normals.
// Winding: for every triangle (a, b, c), cross(b - a, c - a) points out of the surface (the side
// the normals face). In this left-handed world that is clockwise as seen from outside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace anvil {

// Offsets that a blend shape adds to the base mesh at full weight (one per vertex).
struct BlendShape {
    std::string name;
    std::vector<Vec3> deltaPositions;
    std::vector<Vec3> deltaNormals;  // empty: normals unchanged
};

class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string name) : name_(std::move(name)) {}
    // A copy has the same geometry and shapes (edit it freely; the original is untouched).
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = default;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    const std::vector<Vec3>& positions() const { return positions_; }
    const std::vector<Vec3>& normals() const { return normals_; }
    const std::vector<Vec2>& uvs() const { return uvs_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }  // triangles
    std::size_t vertexCount() const { return positions_.size(); }
    std::size_t triangleCount() const { return indices_.size() / 3; }

    // Replaces the geometry. Normals and uvs must be empty or match the positions, and every index
    // must name a vertex; otherwise the mesh is left unchanged and false is returned (logged).
    bool setGeometry(std::vector<Vec3> positions, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                     std::vector<std::uint32_t> indices);
    // Area-weighted smooth normals from the triangles.
    void recalculateNormals();
    // Axis-aligned bounds of the base geometry (zero box when empty).
    Vec3 boundsMin() const { return boundsMin_; }
    Vec3 boundsMax() const { return boundsMax_; }

    // Blend shapes. Adding one with deltas that do not match the vertex count fails (logged, -1).
    int addBlendShape(BlendShape shape);
    // A shape that pushes the surface out by `distance` along its normals (swelling bodies).
    // Vertices that share a position (the split vertices of flat faces and seams) move together
    // along their mean normal, so the surface stays closed.
    int addInflateShape(std::string name, float distance);
    std::size_t blendShapeCount() const { return blendShapes_.size(); }
    const BlendShape& blendShape(std::size_t index) const { return blendShapes_[index]; }
    int blendShapeIndex(std::string_view name) const;  // -1 when absent

    // Positions and normals with the blend shapes applied at `weights` (100 is a shape's full
    // offset; missing weights count as 0). Output vectors are resized to the vertex count.
    void applyBlendShapes(const float* weights, std::size_t weightCount, std::vector<Vec3>& outPositions,
                          std::vector<Vec3>& outNormals) const;

    // A copy with every triangle given its own three vertices and its face normal (the faceted
    // look). Blend shapes come along, so a shape made on the smooth mesh (inflate) still keeps
    // the surface closed.
    std::shared_ptr<Mesh> flatShaded() const;

    // Changes on every geometry or blend shape edit.
    std::uint64_t version() const { return version_; }

private:
    void updateBounds();
    std::string name_;
    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Vec2> uvs_;
    std::vector<std::uint32_t> indices_;
    std::vector<BlendShape> blendShapes_;
    Vec3 boundsMin_{0.0f}, boundsMax_{0.0f};
    std::uint64_t version_ = 1;
};

using MeshPtr = std::shared_ptr<Mesh>;

// Procedural primitives. Flat-shaded primitives (box, cone base, cylinder caps) have split vertices
// so that each face keeps its own normal.
namespace meshes {
MeshPtr box(Vec3 size = Vec3(1.0f));
MeshPtr sphere(float radius = 0.5f, int segments = 24, int rings = 16);
// Capsule along Y: total height includes both caps.
MeshPtr capsule(float radius = 0.5f, float height = 2.0f, int segments = 24, int capRings = 8);
MeshPtr cylinder(float radius = 0.5f, float height = 2.0f, int segments = 24);
// Cone along Y, base at -height/2, apex at +height/2.
MeshPtr cone(float radius = 0.5f, float height = 1.0f, int segments = 24);
// Plane in XZ facing +Y.
MeshPtr plane(Vec2 size = Vec2(10.0f), int subdivisions = 1);
// Torus in XZ around Y.
MeshPtr torus(float majorRadius = 0.5f, float minorRadius = 0.2f, int majorSegments = 32,
              int minorSegments = 16);
// By primitive name ("Box", "Sphere", "Capsule", "Cylinder", "Cone", "Plane", "Torus"; case
// insensitive) with default sizes; null for an unknown name. The same name returns the same mesh,
// shared by every renderer that uses it: copy it before editing. Safe from any thread.
// `flat`: the faceted low-poly look, one normal per triangle (see Mesh::flatShaded).
MeshPtr builtin(std::string_view name, bool flat = false);
// The same primitive with an inflate shape "Inflate" (index 0) pushing out by `distance`; shared
// per (name, distance, flat) like builtin().
MeshPtr builtinInflated(std::string_view name, float distance, bool flat = false);
}  // namespace meshes

}  // namespace anvil
