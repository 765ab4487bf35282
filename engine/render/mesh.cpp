// Mesh geometry, blend shapes and the procedural primitives.
//
// Winding: every triangle (a, b, c) of a primitive satisfies cross(b - a, c - a) pointing along
// the outward normal. Triangles are oriented by that rule as they are added, so each generator
// only has to produce the right vertices.
#include "engine/render/mesh.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/core/log.h"

namespace anvil {

namespace {
constexpr float kPi = 3.14159265358979f;

bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Written as "greater than" so that a NaN length also ends in the fallback, as a zero or tiny one
// does.
Vec3 safeNormalize(Vec3 v, Vec3 fallback) {
    float len = glm::length(v);
    return len > 1e-12f ? v / len : fallback;
}

// Collects vertices and triangles; addTri orients each triangle to agree with its vertex normals.
struct Builder {
    // p, n and uv run in parallel, one entry per vertex, and idx refers to them by position. They
    // must be extended only together, which vert does.
    std::vector<Vec3> p, n;
    std::vector<Vec2> uv;
    std::vector<std::uint32_t> idx;

    std::uint32_t vert(Vec3 pos, Vec3 normal, Vec2 t) {
        p.push_back(pos);
        n.push_back(normal);
        uv.push_back(t);
        return static_cast<std::uint32_t>(p.size() - 1);
    }
    // The vertices must already be added with their normals, since the winding is decided from
    // those and not from the order of the arguments.
    void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        Vec3 ab = p[b] - p[a], ac = p[c] - p[a];
        Vec3 face = glm::cross(ab, ac);
        // Degenerate (a pole, a zero-size primitive): relative to the edges, so tiny meshes keep theirs.
        float edges = std::max(glm::dot(ab, ab), glm::dot(ac, ac));
        // Both sides grow with the fourth power of length, so scaling a mesh does not change which
        // triangles are kept. With a longest edge of 1 the cross product must be longer than 1e-5.
        // The negated form also drops a triangle whose values are NaN.
        if (!(glm::dot(face, face) > 1e-10f * edges * edges)) return;
        // Swapping two corners reverses the cross product. The sum of the three normals decides,
        // so one corner that leans away does not flip a face.
        if (glm::dot(face, n[a] + n[b] + n[c]) < 0) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
    // The corners must follow the outline, in either direction, because the split runs along a to
    // c. Where two neighbouring corners coincide, as at a pole, one half is degenerate and tri
    // drops it, leaving a single triangle.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        tri(a, b, c);
        tri(a, c, d);
    }
    // Moves the arrays out, so it is the last call on a builder.
    MeshPtr finish(std::string name) {
        auto m = std::make_shared<Mesh>(std::move(name));
        m->setGeometry(std::move(p), std::move(n), std::move(uv), std::move(idx));
        return m;
    }
};

int atLeast(int v, int lo) {
    return v < lo ? lo : v;
}
// Negative, infinite and NaN sizes all become 0, which gives a collapsed primitive instead of
// positions that setGeometry would reject.
float nonNegative(float v) {
    return std::isfinite(v) && v > 0 ? v : 0.0f;
}

// A grid of rings around Y: ring i at height y[i] with radius r[i] and the given normals.
// Used by the sphere, capsule and torus; columns repeat the seam vertex for clean uvs.
struct Ring {
    float y, radius;
    float normalY, normalRadial;  // normal = (radial * cos, y, radial * sin)
    float v;
};
// Each ring gets segments + 1 vertices: the last lies where the first does but has u = 1 instead
// of 0, so the texture does not run backwards across the final column. Neighbouring rings are then
// joined by quads, so the rings must be listed in order along the profile.
void lathe(Builder& b, const std::vector<Ring>& rings, int segments) {
    std::uint32_t base = static_cast<std::uint32_t>(b.p.size());
    for (const Ring& ring : rings) {
        for (int s = 0; s <= segments; ++s) {
            float u = static_cast<float>(s) / segments;
            float a = u * 2 * kPi;
            float c = std::cos(a), sn = std::sin(a);
            b.vert({ring.radius * c, ring.y, ring.radius * sn},
                   safeNormalize({ring.normalRadial * c, ring.normalY, ring.normalRadial * sn}, {0, 1, 0}),
                   {u, ring.v});
        }
    }
    std::uint32_t cols = static_cast<std::uint32_t>(segments + 1);
    // Comparing r + 1 avoids subtracting from an unsigned size, which would wrap round for an
    // empty list.
    for (std::uint32_t r = 0; r + 1 < rings.size(); ++r)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            // Indices count from base, since the builder may already hold other parts. With 4
            // segments there are 5 columns, so ring 1, column 2 is base + 7.
            std::uint32_t a = base + r * cols + s, c = base + (r + 1) * cols + s;
            b.quad(a, a + 1, c + 1, c);
        }
}
// A flat disc at height y facing `up` (+1) or down (-1).
void disc(Builder& b, float y, float radius, float up, int segments) {
    // The disc makes its own rim vertices and does not reuse those of a side wall, because they
    // need the flat normal; that keeps the edge between cap and wall sharp.
    std::uint32_t centre = b.vert({0, y, 0}, {0, up, 0}, {0.5f, 0.5f});
    std::uint32_t first = static_cast<std::uint32_t>(b.p.size());
    for (int s = 0; s <= segments; ++s) {
        float a = static_cast<float>(s) / segments * 2 * kPi;
        b.vert({radius * std::cos(a), y, radius * std::sin(a)}, {0, up, 0},
               {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int s = 0; s < segments; ++s) b.tri(centre, first + s, first + s + 1);
}
}  // namespace

// ---- geometry ------------------------------------------------------------------------------------

bool Mesh::setGeometry(std::vector<Vec3> positions, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                       std::vector<std::uint32_t> indices) {
    // Every check runs before the first member is written, so a rejected call leaves the mesh as
    // it was. Normals and uvs may be empty; otherwise they need one entry per vertex.
    const std::string who = "Mesh '" + name_ + "': ";
    if (!normals.empty() && normals.size() != positions.size()) {
        Log::error(who + "normal count " + std::to_string(normals.size()) + " does not match vertex count " +
                   std::to_string(positions.size()));
        return false;
    }
    if (!uvs.empty() && uvs.size() != positions.size()) {
        Log::error(who + "uv count " + std::to_string(uvs.size()) + " does not match vertex count " +
                   std::to_string(positions.size()));
        return false;
    }
    if (indices.size() % 3 != 0) {
        Log::error(who + "index count " + std::to_string(indices.size()) + " is not a multiple of 3");
        return false;
    }
    // recalculateNormals, flatShaded and others use the indices without checking them, so nothing
    // out of range may get past this loop.
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= positions.size()) {
            Log::error(who + "index " + std::to_string(i) + " names vertex " + std::to_string(indices[i]) +
                       " of " + std::to_string(positions.size()));
            return false;
        }
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (!finite(positions[i])) {
            Log::error(who + "vertex " + std::to_string(i) + " is not a finite position");
            return false;
        }
    positions_ = std::move(positions);
    normals_ = std::move(normals);
    uvs_ = std::move(uvs);
    indices_ = std::move(indices);
    // Blend shapes no longer match the vertices.
    if (!blendShapes_.empty()) {
        bool keep = true;
        // One shape of the wrong length drops them all. Position deltas are enough to test,
        // because addBlendShape lets normal deltas in only at the same length. New geometry with
        // an unchanged vertex count keeps its shapes, even if the vertices mean something else.
        for (auto& s : blendShapes_) keep = keep && s.deltaPositions.size() == positions_.size();
        if (!keep) {
            Log::warning(who + "blend shapes dropped: the vertex count changed");
            blendShapes_.clear();
        }
    }
    // Must follow the moves above, as it reads the new positions and indices. Afterwards normals_
    // has one entry per vertex, which the blend shape code relies on. It raises the version too,
    // so one call here can advance it by 2.
    if (normals_.empty()) recalculateNormals();
    updateBounds();
    ++version_;
    return true;
}

// Adds the unnormalized face vectors, so a triangle with twice the area pulls twice as hard on the
// normals of its corners. Vertices that share a position but not an index are averaged separately,
// which keeps hard edges hard. A vertex in no triangle gets +Y.
void Mesh::recalculateNormals() {
    std::vector<Vec3> n(positions_.size(), Vec3(0.0f));
    for (std::size_t i = 0; i + 2 < indices_.size(); i += 3) {
        std::uint32_t a = indices_[i], b = indices_[i + 1], c = indices_[i + 2];
        Vec3 face =
            glm::cross(positions_[b] - positions_[a], positions_[c] - positions_[a]);  // length = 2 * area
        n[a] += face;
        n[b] += face;
        n[c] += face;
    }
    for (auto& v : n) v = safeNormalize(v, {0, 1, 0});
    normals_ = std::move(n);
    ++version_;
}

void Mesh::updateBounds() {
    if (positions_.empty()) {
        boundsMin_ = boundsMax_ = Vec3(0.0f);
        return;
    }
    // Starting from a real vertex, not from zero, keeps the origin out of the box of a mesh that
    // lies away from it.
    boundsMin_ = boundsMax_ = positions_[0];
    for (const Vec3& p : positions_) {
        boundsMin_ = glm::min(boundsMin_, p);
        boundsMax_ = glm::max(boundsMax_, p);
    }
}

// ---- blend shapes --------------------------------------------------------------------------------

int Mesh::addBlendShape(BlendShape shape) {
    // The text is built first because the shape is moved into the list below. The length checks
    // matter to applyBlendShapes and flatShaded, which index the deltas by vertex without testing.
    // On success the result is the shape's place in the list, which is also the place of its
    // weight.
    const std::string who = "Mesh '" + name_ + "': blend shape '" + shape.name + "'";
    if (shape.deltaPositions.size() != positions_.size()) {
        Log::error(who + " has " + std::to_string(shape.deltaPositions.size()) + " position deltas for " +
                   std::to_string(positions_.size()) + " vertices");
        return -1;
    }
    if (!shape.deltaNormals.empty() && shape.deltaNormals.size() != positions_.size()) {
        Log::error(who + " has " + std::to_string(shape.deltaNormals.size()) + " normal deltas for " +
                   std::to_string(positions_.size()) + " vertices");
        return -1;
    }
    if (blendShapeIndex(shape.name) >= 0) {
        Log::error(who + " already exists");
        return -1;
    }
    blendShapes_.push_back(std::move(shape));
    ++version_;
    return static_cast<int>(blendShapes_.size() - 1);
}

int Mesh::addInflateShape(std::string name, float distance) {
    // Split vertices (flat-shaded faces, seams, caps) share one position but not one normal;
    // pushing each along its own normal would tear the surface open. Vertices at one position move
    // together, along the mean of their normals, scaled so each face they bound moves out by
    // `distance` (a box swells into a bigger box, not into separate tiles).
    struct Key {
        std::int64_t x, y, z;
        bool operator<(const Key& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    };
    auto keyOf = [](Vec3 p) {
        // Positions are compared on a grid of 1e-5 units, so 0.5 becomes 50000. Exact comparison
        // would separate seam vertices whose sine and cosine differ in the last bits.
        constexpr float q = 1e5f;
        return Key{std::llround(p.x * q), std::llround(p.y * q), std::llround(p.z * q)};
    };
    std::map<Key, std::vector<std::uint32_t>> groups;
    for (std::uint32_t i = 0; i < positions_.size(); ++i) groups[keyOf(positions_[i])].push_back(i);

    BlendShape shape;
    shape.name = std::move(name);
    shape.deltaPositions.assign(positions_.size(), Vec3(0.0f));
    for (auto& [key, members] : groups) {
        Vec3 sum(0.0f);
        for (std::uint32_t i : members) sum += safeNormalize(normals_[i], Vec3(0.0f));
        Vec3 dir = safeNormalize(sum, Vec3(0.0f));
        // Normals that cancel, as on the two sides of a flat sheet, give no common direction;
        // those vertices keep their zero delta and stay put.
        if (dir == Vec3(0.0f)) continue;
        float minCos = 1;
        // The face leaning furthest from the shared direction sets the stretch. At a box corner
        // the direction is (1, 1, 1) / 1.732 and each cosine is 0.577, so the stretch is 1.732 and
        // the delta is (distance, distance, distance): each of the three faces moves out by
        // exactly the distance. The cap below limits the stretch to 4.
        for (std::uint32_t i : members)
            minCos = std::min(minCos, glm::dot(dir, safeNormalize(normals_[i], dir)));
        // Sharp tips (a cone's apex) would shoot out; cap the stretch.
        float stretch = 1.0f / std::max(minCos, 0.25f);
        for (std::uint32_t i : members) shape.deltaPositions[i] = dir * (distance * stretch);
    }
    return addBlendShape(std::move(shape));
}

// Gives every triangle three vertices of its own, so the result has as many vertices as this mesh
// has indices and its index list simply counts up. The source mesh is not changed.
std::shared_ptr<Mesh> Mesh::flatShaded() const {
    std::vector<Vec3> p, n;
    std::vector<Vec2> uv;
    std::vector<std::uint32_t> idx;
    p.reserve(indices_.size());
    n.reserve(indices_.size());
    uv.reserve(uvs_.empty() ? 0 : indices_.size());
    idx.reserve(indices_.size());
    for (std::size_t t = 0; t + 2 < indices_.size(); t += 3) {
        Vec3 a = positions_[indices_[t]], b = positions_[indices_[t + 1]], c = positions_[indices_[t + 2]];
        // A triangle without area has no direction of its own and borrows the normal of its first
        // corner.
        Vec3 face =
            safeNormalize(glm::cross(b - a, c - a), normals_.empty() ? Vec3(0, 1, 0) : normals_[indices_[t]]);
        for (int k = 0; k < 3; ++k) {
            std::uint32_t i = indices_[t + k];
            idx.push_back(static_cast<std::uint32_t>(p.size()));
            p.push_back(positions_[i]);
            n.push_back(face);
            if (!uvs_.empty()) uv.push_back(uvs_[i]);
        }
    }
    auto out = std::make_shared<Mesh>(name_);
    out->setGeometry(std::move(p), std::move(n), std::move(uv), std::move(idx));
    for (const BlendShape& s : blendShapes_) {
        BlendShape flat{s.name, {}, {}};  // per-corner normal deltas have no meaning on flat faces
        flat.deltaPositions.reserve(indices_.size());
        // Walks the indices in the same order as the loop that made the vertices, so delta k
        // belongs to new vertex k. The geometry has to be set before this, since addBlendShape
        // compares the lengths with it.
        for (std::uint32_t i : indices_) flat.deltaPositions.push_back(s.deltaPositions[i]);
        out->addBlendShape(std::move(flat));
    }
    return out;
}

int Mesh::blendShapeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < blendShapes_.size(); ++i)
        if (blendShapes_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Weights are percentages matched to shapes by position: 100 adds a full delta, 50 half of it.
// They are not clamped, so 150 overshoots and a negative weight pushes the other way. Surplus
// weights are ignored and shapes without one count as 0. The results go to the caller's vectors;
// the mesh and its version stay untouched.
void Mesh::applyBlendShapes(const float* weights, std::size_t weightCount, std::vector<Vec3>& outPositions,
                            std::vector<Vec3>& outNormals) const {
    outPositions.assign(positions_.begin(), positions_.end());
    outNormals.assign(normals_.begin(), normals_.end());
    bool normalsChanged = false;
    std::size_t n = std::min(weightCount, blendShapes_.size());
    for (std::size_t s = 0; s < n; ++s) {
        float w = weights[s] * 0.01f;
        // An infinite or NaN weight would spoil every vertex, so it is skipped like a zero.
        if (w == 0 || !std::isfinite(w)) continue;
        const BlendShape& shape = blendShapes_[s];
        for (std::size_t i = 0; i < outPositions.size(); ++i) outPositions[i] += shape.deltaPositions[i] * w;
        if (!shape.deltaNormals.empty()) {
            normalsChanged = true;
            for (std::size_t i = 0; i < outNormals.size(); ++i) outNormals[i] += shape.deltaNormals[i] * w;
        }
    }
    // Summed deltas change the length of a normal, so it is restored once after the last shape. If
    // the deltas cancel a normal out, the mesh's own normal is used.
    if (normalsChanged)
        for (std::size_t i = 0; i < outNormals.size(); ++i)
            outNormals[i] = safeNormalize(outNormals[i], normals_[i]);
}

// ---- primitives ----------------------------------------------------------------------------------

namespace meshes {

// Each face has its own 4 vertices, 24 in all, because the corners need a different normal per
// face. Negative sizes become 0; with a height of 0 the four side faces collapse and are dropped,
// while top and bottom remain.
MeshPtr box(Vec3 size) {
    Builder b;
    Vec3 h = glm::max(size, Vec3(0.0f)) * 0.5f;
    struct Face {
        Vec3 n, u, v;
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        // Multiplying by the half size picks out the extent along each axis. For size (2, 4, 6)
        // the +X face has c = (1, 0, 0), u = (0, 0, 3) and v = (0, 2, 0), so its first corner is
        // (1, -2, -3).
        Vec3 c = f.n * h, u = f.u * h, v = f.v * h;
        std::uint32_t a = b.vert(c - u - v, f.n, {0, 0});
        std::uint32_t b1 = b.vert(c + u - v, f.n, {1, 0});
        std::uint32_t c1 = b.vert(c + u + v, f.n, {1, 1});
        std::uint32_t d = b.vert(c - u + v, f.n, {0, 1});
        b.quad(a, b1, c1, d);
    }
    return b.finish("Box");
}

MeshPtr sphere(float radius, int segments, int rings) {
    radius = nonNegative(radius);
    segments = atLeast(segments, 3);
    // With a single step there would be only the two poles and no surface between them. Two steps
    // give pole, equator, pole.
    rings = atLeast(rings, 2);
    std::vector<Ring> rs;
    for (int r = 0; r <= rings; ++r) {
        float t = static_cast<float>(r) / rings * kPi;  // from the top pole down
        rs.push_back({radius * std::cos(t), radius * std::sin(t), std::cos(t), std::sin(t),
                      1.0f - static_cast<float>(r) / rings});
    }
    Builder b;
    lathe(b, rs, segments);
    return b.finish("Sphere");
}

MeshPtr capsule(float radius, float height, int segments, int capRings) {
    radius = nonNegative(radius);
    // The height includes both caps, so it cannot be less than the diameter. Radius 0.5 with
    // height 2 leaves half = 0.5 and the top at y = 1; height 0.6 is raised to 1, leaving half = 0
    // and a plain sphere.
    height = std::max(nonNegative(height), 2 * radius);
    segments = atLeast(segments, 3);
    capRings = atLeast(capRings, 1);
    float half = height * 0.5f - radius;  // half the straight part
    std::vector<Ring> rs;
    // v follows the height, not the angle, so the texture is spread evenly over caps and straight
    // part: with height 2, y = 1 gives v = 1 and y = 0 gives 0.5.
    auto add = [&](float t, float yOffset) {
        float y = radius * std::cos(t) + yOffset;
        rs.push_back(
            {y, radius * std::sin(t), std::cos(t), std::sin(t), height > 0 ? y / height + 0.5f : 0.5f});
    };
    for (int r = 0; r <= capRings; ++r) add(static_cast<float>(r) / capRings * kPi * 0.5f, half);
    // The equator is added a second time, shifted down. The quads between its two copies are the
    // straight wall; if half is 0 they have no area and disappear.
    for (int r = 0; r <= capRings; ++r)
        add(kPi * 0.5f + static_cast<float>(r) / capRings * kPi * 0.5f, -half);
    Builder b;
    lathe(b, rs, segments);
    return b.finish("Capsule");
}

MeshPtr cylinder(float radius, float height, int segments) {
    radius = nonNegative(radius);
    height = nonNegative(height);
    segments = atLeast(segments, 3);
    float h = height * 0.5f;
    Builder b;
    // Two rings with purely radial normals form the wall. The discs that follow bring their own
    // vertices for the caps.
    lathe(b, {{h, radius, 0, 1, 1}, {-h, radius, 0, 1, 0}}, segments);
    disc(b, h, radius, 1, segments);
    disc(b, -h, radius, -1, segments);
    return b.finish("Cylinder");
}

MeshPtr cone(float radius, float height, int segments) {
    radius = nonNegative(radius);
    height = nonNegative(height);
    segments = atLeast(segments, 3);
    float h = height * 0.5f;
    Builder b;
    // Side normals tilt up by the slope; the apex is split per segment so each wedge keeps the
    // normal of its middle.
    for (int s = 0; s < segments; ++s) {
        float a0 = static_cast<float>(s) / segments * 2 * kPi;
        float a1 = static_cast<float>(s + 1) / segments * 2 * kPi;
        float am = (a0 + a1) * 0.5f;
        // The wall runs inwards by radius while it rises by height, and (height, radius) is
        // perpendicular to that slope, as -radius * height + height * radius = 0. If both are 0
        // the normal falls back to up.
        auto normal = [&](float a) {
            return safeNormalize({height * std::cos(a), radius, height * std::sin(a)}, {0, 1, 0});
        };
        std::uint32_t p0 = b.vert({radius * std::cos(a0), -h, radius * std::sin(a0)}, normal(a0),
                                  {static_cast<float>(s) / segments, 0});
        std::uint32_t p1 = b.vert({radius * std::cos(a1), -h, radius * std::sin(a1)}, normal(a1),
                                  {static_cast<float>(s + 1) / segments, 0});
        std::uint32_t apex = b.vert({0, h, 0}, normal(am), {(s + 0.5f) / segments, 1});
        b.tri(p0, p1, apex);
    }
    disc(b, -h, radius, -1, segments);
    return b.finish("Cone");
}

// Lies at y = 0, centred on the origin, with size.x along X and size.y along Z. With 2
// subdivisions it has 9 vertices and 8 triangles. A negative size mirrors the positions, but tri
// still turns the faces upwards.
MeshPtr plane(Vec2 size, int subdivisions) {
    subdivisions = atLeast(subdivisions, 1);
    Builder b;
    std::uint32_t cols = static_cast<std::uint32_t>(subdivisions + 1);
    for (int z = 0; z <= subdivisions; ++z)
        for (int x = 0; x <= subdivisions; ++x) {
            float u = static_cast<float>(x) / subdivisions, v = static_cast<float>(z) / subdivisions;
            b.vert({(u - 0.5f) * size.x, 0, (v - 0.5f) * size.y}, {0, 1, 0}, {u, v});
        }
    for (std::uint32_t z = 0; z < static_cast<std::uint32_t>(subdivisions); ++z)
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(subdivisions); ++x) {
            std::uint32_t a = z * cols + x;
            b.quad(a, a + 1, a + cols + 1, a + cols);
        }
    return b.finish("Plane");
}

MeshPtr torus(float majorRadius, float minorRadius, int majorSegments, int minorSegments) {
    majorRadius = nonNegative(majorRadius);
    minorRadius = nonNegative(minorRadius);
    majorSegments = atLeast(majorSegments, 3);
    minorSegments = atLeast(minorSegments, 3);
    std::vector<Ring> rs;
    // The rings run round the tube from its outer edge, and the last repeats the first with v = 1
    // to close it. With radii 1 and 0.25 the ring radius goes from 1.25 to 0.75 on the inside and
    // back.
    for (int m = 0; m <= minorSegments; ++m) {
        float v = static_cast<float>(m) / minorSegments;
        float a = v * 2 * kPi;
        rs.push_back({minorRadius * std::sin(a), majorRadius + minorRadius * std::cos(a), std::sin(a),
                      std::cos(a), v});
    }
    Builder b;
    lathe(b, rs, majorSegments);
    return b.finish("Torus");
}

namespace {
std::string lowerName(std::string_view name) {
    std::string key(name);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned first.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
// Expects a lower-case key. Both box names build the same shape, but the cache keys on the name,
// so they end up as two separate meshes.
MeshPtr makeBuiltin(const std::string& key) {
    if (key == "box" || key == "cube") return box();
    if (key == "sphere") return sphere();
    if (key == "capsule") return capsule();
    if (key == "cylinder") return cylinder();
    if (key == "cone") return cone();
    if (key == "plane") return plane();
    if (key == "torus") return torus();
    return nullptr;
}
// Content loads on a worker thread, so the shared caches are guarded.
std::mutex g_builtinMutex;
// The inflate distance is compared exactly, so each distinct value keeps a mesh of its own here
// for as long as the program runs.
std::map<std::tuple<std::string, float, bool>, MeshPtr> g_builtins;  // (name, inflate, flat)

MeshPtr cachedBuiltin(std::string_view name, float inflate, bool flat) {
    std::tuple<std::string, float, bool> key{lowerName(name), inflate, flat};
    // Held during the build as well, so two threads asking for the same mesh receive one object.
    // The mutex is not recursive: nothing called below may come back to this function. Callers
    // share the cached mesh, so an edit through one pointer shows for all of them.
    std::lock_guard lock(g_builtinMutex);
    if (auto it = g_builtins.find(key); it != g_builtins.end()) return it->second;
    MeshPtr m = makeBuiltin(std::get<0>(key));
    // Unknown names are not stored, so each request for one tries again and returns null.
    if (!m) return nullptr;
    if (inflate != 0) m->addInflateShape("Inflate", inflate);  // on the smooth mesh, so it stays closed
    // flatShaded copies the inflate shape along with the geometry, so the flat version can still
    // be inflated.
    if (flat) m = m->flatShaded();
    g_builtins.emplace(key, m);
    return m;
}
}  // namespace

MeshPtr builtin(std::string_view name, bool flat) {
    return cachedBuiltin(name, 0, flat);
}

// A distance of 0 adds no shape and returns the same cached mesh as builtin.
MeshPtr builtinInflated(std::string_view name, float distance, bool flat) {
    return cachedBuiltin(name, distance, flat);
}

}  // namespace meshes

}  // namespace anvil
