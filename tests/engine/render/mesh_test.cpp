// Procedural primitives (closed, outward, consistently wound), geometry validation and blend
// shapes, including the inflate shape that swells a body without tearing its flat faces apart.
#include "engine/render/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "engine/core/log.h"

using namespace anvil;

namespace {

// A position rounded to whole numbers, so that it can be compared exactly. The ordering goes by x,
// then y, then z, which std::map needs for its keys.
struct Key {
    long x, y, z;
    bool operator<(const Key& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};
// Coordinates snap to a grid of 0.0001: 0.50003 and 0.49996 both become 5000. Faces that meet
// often have separate vertices at the same place, and their computed positions may differ in the
// last bits, so comparing indices or raw floats would report false gaps.
Key keyOf(Vec3 p) {
    return {std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)};
}

// Every edge, by the positions at its ends, with the number of triangles that use it each way.
// A closed, consistently wound surface uses every edge exactly once in each direction.
bool closedAndConsistent(const std::vector<Vec3>& p, const std::vector<std::uint32_t>& idx,
                         std::string& why) {
    // The index count must be a multiple of 3, since the loop reads three indices per step without
    // checking.
    std::map<std::pair<Key, Key>, int> directed;
    for (std::size_t t = 0; t < idx.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            // The modulo closes the triangle: corners 0, 1, 2 give the edges 0→1, 1→2 and 2→0.
            Key a = keyOf(p[idx[t + e]]), b = keyOf(p[idx[t + (e + 1) % 3]]);
            ++directed[{a, b}];
        }
    for (auto& [edge, count] : directed) {
        // find is used instead of the bracket operator, which would insert a zero entry for each
        // missing reverse edge while the map is being walked.
        auto back = directed.find({edge.second, edge.first});
        int reverse = back == directed.end() ? 0 : back->second;
        // The two counts have to match, not to be 1. A border edge gives 1 against 0 and fails, as
        // do two neighbours wound in opposite ways, which give 2 against 0.
        if (count != reverse) {
            why = "edge used " + std::to_string(count) + " times one way and " + std::to_string(reverse) +
                  " the other";
            return false;
        }
    }
    return true;
}

// One primitive with its expected bounds. The mesh is built through a function, so construction
// happens inside the test loop, under the trace that names the case.
struct PrimitiveCase {
    std::string name;
    std::function<MeshPtr()> make;
    Vec3 boundsMin, boundsMax;
    bool closed;
    // Where "outward" points from, for a vertex at p.
    std::function<Vec3(Vec3)> insidePoint;
};

// The inside point varies with the shape. For the capsule it is the nearest point of the middle
// segment, which ends at 3 / 2 - 0.5 = 1 above and below the centre. For the flat plane it lies
// one unit below the vertex, so the test there asks for normals that point up.
std::vector<PrimitiveCase> primitiveCases() {
    auto centre = [](Vec3) { return Vec3(0.0f); };
    return {
        {"box", [] { return meshes::box(Vec3(2, 1, 4)); }, {-1, -0.5f, -2}, {1, 0.5f, 2}, true, centre},
        {"sphere",
         [] { return meshes::sphere(0.5f, 12, 8); },
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         true,
         centre},
        {"capsule",
         [] { return meshes::capsule(0.5f, 3, 12, 4); },
         {-0.5f, -1.5f, -0.5f},
         {0.5f, 1.5f, 0.5f},
         true,
         [](Vec3 p) { return Vec3(0, std::clamp(p.y, -1.0f, 1.0f), 0); }},
        {"cylinder",
         [] { return meshes::cylinder(0.5f, 2, 12); },
         {-0.5f, -1, -0.5f},
         {0.5f, 1, 0.5f},
         true,
         centre},
        {"cone",
         [] { return meshes::cone(0.5f, 1, 12); },
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         true,
         [](Vec3) { return Vec3(0, -0.25f, 0); }},
        {"plane",
         [] { return meshes::plane(Vec2(4, 2), 3); },
         {-2, 0, -1},
         {2, 0, 1},
         false,
         [](Vec3 p) { return Vec3(p.x, -1, p.z); }},
        {"torus",
         [] { return meshes::torus(1, 0.25f, 16, 8); },
         {-1.25f, -0.25f, -1.25f},
         {1.25f, 0.25f, 1.25f},
         true,
         [](Vec3 p) {  // nearest point of the ring through the tube's middle
             // Dropping y and normalising lands on the ring of radius 1, the torus's main radius
             // in this case; another radius would need scaling. The length guard avoids
             // normalising a zero vector, which would give NaN.
             Vec3 flat(p.x, 0, p.z);
             return glm::length(flat) > 0 ? glm::normalize(flat) : flat;
         }},
    };
}

}  // namespace

TEST(Primitives, AreWellFormedClosedAndFaceOutward) {
    for (const PrimitiveCase& c : primitiveCases()) {
        SCOPED_TRACE(c.name);
        MeshPtr m = c.make();
        ASSERT_TRUE(m);
        const auto& p = m->positions();
        const auto& n = m->normals();
        const auto& idx = m->indices();
        ASSERT_GT(m->triangleCount(), 0u);
        // Normals and uvs must run parallel to the positions before the loops below index them
        // with the same numbers, so a mismatch stops the test.
        ASSERT_EQ(n.size(), p.size());
        ASSERT_EQ(m->uvs().size(), p.size());
        ASSERT_EQ(idx.size() % 3, 0u);

        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m->boundsMin()[k], c.boundsMin[k], 1e-4f);
            EXPECT_NEAR(m->boundsMax()[k], c.boundsMax[k], 1e-4f);
        }
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(glm::length(n[i]), 1.0f, 1e-4f) << "vertex " << i;
            // The small negative limit leaves room for rounding where a normal is almost at right
            // angles to the offset from the inside point.
            EXPECT_GT(glm::dot(n[i], p[i] - c.insidePoint(p[i])), -1e-4f)
                << "normal of vertex " << i << " points in";
        }
        // Winding: each triangle's face normal agrees with the normals of its corners.
        for (std::size_t t = 0; t < idx.size(); t += 3) {
            Vec3 a = p[idx[t]], b = p[idx[t + 1]], cc = p[idx[t + 2]];
            // The cross product's length is twice the triangle's area, so zero means two corners
            // coincide or all three lie on a line. Its direction follows the corner order, which
            // is what the winding check below relies on.
            Vec3 face = glm::cross(b - a, cc - a);
            ASSERT_GT(glm::length(face), 0.0f) << "degenerate triangle " << t / 3;
            for (int k = 0; k < 3; ++k)
                ASSERT_GT(glm::dot(face, n[idx[t + k]]), 0.0f) << "triangle " << t / 3 << " is wound inward";
        }
        // The plane is skipped because its border edges belong to one triangle each and have no
        // reverse partner.
        if (c.closed) {
            std::string why;
            EXPECT_TRUE(closedAndConsistent(p, idx, why)) << why;
        }
    }
}

TEST(Primitives, FlatShadedBoxKeepsOneNormalPerFace) {
    MeshPtr m = meshes::box();
    // Six faces with four corners each give 24 vertices, and two triangles per face give 12.
    // Sharing the 8 corners between faces would force one normal on three directions.
    EXPECT_EQ(m->vertexCount(), 24u);
    EXPECT_EQ(m->triangleCount(), 12u);
    for (std::size_t i = 0; i < m->vertexCount(); ++i) {
        Vec3 nn = m->normals()[i];
        // For a unit vector this sum is 1 only along an axis; any slant makes it larger, such as
        // 1.41 for a normal halfway between two axes.
        EXPECT_FLOAT_EQ(std::fabs(nn.x) + std::fabs(nn.y) + std::fabs(nn.z), 1.0f);  // an axis
        EXPECT_FLOAT_EQ(glm::dot(m->positions()[i], nn), 0.5f);                      // on that face
    }
}

TEST(Primitives, BadSizesAndCountsGiveUsableMeshes) {
    // Too few segments are raised to the minimum; a short capsule becomes a sphere.
    EXPECT_GT(meshes::sphere(1, 1, 1)->triangleCount(), 0u);
    EXPECT_GT(meshes::torus(1, 0.2f, 0, -5)->triangleCount(), 0u);
    // A height of 0.2 is less than the two caps of radius 0.5 need. The top then sits at the
    // radius, 0.5, and not at half the height, 0.1.
    MeshPtr shortCapsule = meshes::capsule(0.5f, 0.2f);
    EXPECT_NEAR(shortCapsule->boundsMax().y, 0.5f, 1e-4f);
    std::string why;
    EXPECT_TRUE(closedAndConsistent(shortCapsule->positions(), shortCapsule->indices(), why)) << why;
    // A tiny primitive keeps every triangle of its normal-sized version.
    EXPECT_EQ(meshes::sphere(0.001f)->triangleCount(), meshes::sphere(0.5f)->triangleCount());
    // Dropping triangles below a fixed area would pass at normal size and punch holes here, so any
    // such cutoff has to scale with the mesh.
    EXPECT_EQ(meshes::torus(0.002f, 0.0005f)->triangleCount(), meshes::torus()->triangleCount());
    // Negative or non-finite sizes collapse to nothing rather than producing NaNs.
    MeshPtr none = meshes::sphere(-1);
    for (Vec3 v : none->positions())
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    // The loop above also passes when there are no vertices at all, so this count is what proves
    // the collapse. The mesh itself is still a valid object, not a null pointer.
    EXPECT_EQ(none->triangleCount(), 0u);
}

TEST(Primitives, BuiltinByNameIsSharedAndCaseInsensitive) {
    MeshPtr a = meshes::builtin("Capsule");
    ASSERT_TRUE(a);
    // Comparing the pointers shows that both spellings give the same mesh object. An edit through
    // one holder is therefore seen by the others.
    EXPECT_EQ(a, meshes::builtin("capsule"));
    EXPECT_EQ(a->name(), "Capsule");
    for (const char* name : {"Box", "Cube", "Sphere", "Cylinder", "Cone", "Plane", "Torus"})
        EXPECT_TRUE(meshes::builtin(name)) << name;
    // An unknown or empty name gives a null pointer, so callers have to test the result.
    EXPECT_FALSE(meshes::builtin("Teapot"));
    EXPECT_FALSE(meshes::builtin(""));
}

TEST(MeshGeometry, RejectsMismatchedInputAndKeepsTheOldGeometry) {
    const std::vector<Vec3> tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* what;
        std::vector<Vec3> p, n;
        std::vector<Vec2> uv;
        std::vector<std::uint32_t> idx;
        const char* message;
    };
    const float nan = std::nanf("");
    // Each row breaks a single rule, so the expected message can only come from that check. In the
    // index row the three vertices are numbered 0 to 2, which makes 3 the first bad value.
    const Case cases[] = {
        {"normals", tri, {{0, 0, 1}}, {}, {0, 1, 2}, "normal count 1"},
        {"uvs", tri, {}, {{0, 0}, {1, 1}}, {0, 1, 2}, "uv count 2"},
        {"partial triangle", tri, {}, {}, {0, 1}, "not a multiple of 3"},
        {"index range", tri, {}, {}, {0, 1, 3}, "names vertex 3 of 3"},
        {"nan position", {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}, "vertex 1 is not a finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh m("Quad");
        // Empty normals and uvs mean "not given" and are accepted; a list that is present must
        // match the vertex count.
        ASSERT_TRUE(m.setGeometry(tri, {}, {}, {0, 1, 2}));
        std::uint64_t version = m.version();
        ScopedLogCapture log;
        EXPECT_FALSE(m.setGeometry(c.p, c.n, c.uv, c.idx));
        EXPECT_TRUE(log->contains(LogLevel::Error, c.message));
        EXPECT_TRUE(log->contains(LogLevel::Error, "Mesh 'Quad'"));
        // A refused call must leave everything as it was. Checking before storing achieves this,
        // and the unmoved version tells readers of the mesh that there is nothing new to fetch.
        EXPECT_EQ(m.positions(), tri);
        EXPECT_EQ(m.version(), version);
    }
}

TEST(MeshGeometry, MissingNormalsAreComputedFromTheTriangles) {
    Mesh m;
    // Two triangles of a fold: the shared edge's vertices get the mean of both faces.
    ASSERT_TRUE(m.setGeometry({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {}, {}, {0, 2, 1, 0, 1, 3}));
    // Corner order sets the direction: 0, 2, 1 crosses +Z with +X, giving +Y, while 0, 1, 3
    // crosses +X with +Y, giving +Z.
    EXPECT_NEAR(m.normals()[2].y, 1.0f, 1e-5f);  // only in the floor triangle: +Y
    EXPECT_NEAR(m.normals()[3].z, 1.0f, 1e-5f);  // only in the wall triangle: +Z
    Vec3 shared = m.normals()[0];
    // The sum of the two face normals is (0, 1, 1), and scaling it to length 1 leaves about 0.707
    // in y and z. Both triangles have the same area, so this holds with or without weighting by
    // area.
    EXPECT_NEAR(shared.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(shared.z, std::sqrt(0.5f), 1e-5f);
}

TEST(BlendShapes, InflateSwellsEveryPrimitiveWithoutOpeningSeams) {
    for (const PrimitiveCase& c : primitiveCases()) {
        if (!c.closed) continue;
        SCOPED_TRACE(c.name);
        MeshPtr m = c.make();
        // Adding a shape returns its index, so 0 means it is the first one on this mesh.
        ASSERT_EQ(m->addInflateShape("Inflate", 0.1f), 0);
        std::vector<Vec3> p, n;
        // Weights are percentages: 100 applies the full deltas.
        float w = 100;
        m->applyBlendShapes(&w, 1, p, n);
        // Vertices that shared a position still do, so the swollen surface stays closed.
        std::string why;
        EXPECT_TRUE(closedAndConsistent(p, m->indices(), why)) << why;
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_GT(glm::dot(p[i] - m->positions()[i], m->normals()[i]), 0.0f)
                << "vertex " << i << " moved inward";
    }
}

TEST(BlendShapes, InflateMovesFacesOutByTheDistanceAtFullWeight) {
    MeshPtr box = meshes::box(Vec3(1.0f));
    box->addInflateShape("Inflate", 0.1f);
    MeshPtr sphere = meshes::sphere(0.5f);
    sphere->addInflateShape("Inflate", 0.1f);
    std::vector<Vec3> p, n;
    struct Case {
        float weight, expectedHalfSize;
    };
    // The half size is 0.5 + 0.1 * weight / 100, so 50 gives 0.55 and 150 gives 0.65. The last
    // case shows that weights above 100 are not clamped.
    for (Case c : {Case{0, 0.5f}, Case{50, 0.55f}, Case{100, 0.6f}, Case{150, 0.65f}}) {
        SCOPED_TRACE(c.weight);
        box->applyBlendShapes(&c.weight, 1, p, n);
        for (Vec3 v : p)  // corners move diagonally, so every face plane moves by the distance
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(v[k]), c.expectedHalfSize, 1e-5f);
        // Inflating moves positions and leaves the normals exactly as they were. The same two
        // vectors serve as output for both meshes, so each call has to resize and overwrite them
        // fully.
        EXPECT_EQ(n, box->normals());
        sphere->applyBlendShapes(&c.weight, 1, p, n);
        for (Vec3 v : p) EXPECT_NEAR(glm::length(v), c.expectedHalfSize, 1e-4f);
    }
}

TEST(BlendShapes, WeightsCombineAndBadShapesAreRefused) {
    Mesh m;
    ASSERT_TRUE(m.setGeometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}));
    // The empty last list means that this shape has no normal deltas, which is allowed. The next
    // shape moves and bends vertex 0 alone, so the other two show what an untouched vertex does.
    BlendShape up{"Up", {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {}};
    BlendShape right{"Right", {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    ASSERT_EQ(m.addBlendShape(up), 0);
    ASSERT_EQ(m.addBlendShape(right), 1);
    EXPECT_EQ(m.blendShapeIndex("Right"), 1);
    EXPECT_EQ(m.blendShapeIndex("Left"), -1);

    std::vector<Vec3> p, n;
    const float weights[] = {50, 100};
    m.applyBlendShapes(weights, 2, p, n);
    // Vertex 0 starts at the origin and gets half of Up, (0, 0.5, 0), plus all of Right, (1, 0,
    // 0). Vertex 1 already stands at x = 1 and takes only the half step up, so both end at the
    // same point.
    EXPECT_EQ(p[0], Vec3(1, 0.5f, 0));
    EXPECT_EQ(p[1], Vec3(1, 0.5f, 0));
    // Normal deltas are added and renormalised: (0,0,1) + (1,0,0) → 45 degrees.
    EXPECT_NEAR(n[0].x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(glm::length(n[0]), 1.0f, 1e-5f);
    EXPECT_EQ(n[1], m.normals()[1]);
    // Missing weights count as zero.
    m.applyBlendShapes(weights, 1, p, n);
    EXPECT_EQ(p[0], Vec3(0, 0.5f, 0));

    ScopedLogCapture log;
    // One position delta for three vertices is refused, and so is a normal list that is present
    // but too short. Each refusal returns -1, logs one error and adds nothing.
    EXPECT_EQ(m.addBlendShape({"Short", {{0, 1, 0}}, {}}), -1);
    EXPECT_EQ(m.addBlendShape({"BadNormals", up.deltaPositions, {{0, 0, 0}}}), -1);
    EXPECT_EQ(m.addBlendShape(up), -1);  // the name is taken
    EXPECT_EQ(log->count(LogLevel::Error), 3u);
    EXPECT_EQ(m.blendShapeCount(), 2u);
}

TEST(BlendShapes, ChangingTheVertexCountDropsShapesThatNoLongerFit) {
    Mesh m;
    ASSERT_TRUE(m.setGeometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}));
    m.addInflateShape("Inflate", 1);
    ScopedLogCapture log;
    // The shape holds three deltas and the new geometry has four vertices, so applying it would
    // run past its end. The geometry is still accepted, and losing the shapes is a warning instead
    // of an error.
    ASSERT_TRUE(m.setGeometry({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}, {}, {0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(m.blendShapeCount(), 0u);
    EXPECT_TRUE(log->contains(LogLevel::Warning, "blend shapes dropped"));
}

TEST(FlatShading, EveryTriangleGetsItsFaceNormalAndShapesComeAlong) {
    for (const char* name : {"Sphere", "Capsule", "Torus"}) {
        SCOPED_TRACE(name);
        MeshPtr smooth = meshes::builtinInflated(name, 0.1f);
        MeshPtr flat = meshes::builtinInflated(name, 0.1f, true);
        ASSERT_NE(flat, smooth);
        // The same name, distance and shading give back the same mesh, while flat and smooth
        // versions are separate objects.
        EXPECT_EQ(flat, meshes::builtinInflated(name, 0.1f, true));
        EXPECT_EQ(flat->triangleCount(), smooth->triangleCount());
        // Each triangle needs three vertices of its own, because a shared vertex could carry the
        // normal of one face only.
        EXPECT_EQ(flat->vertexCount(), 3 * flat->triangleCount());
        const auto& p = flat->positions();
        const auto& idx = flat->indices();
        for (std::size_t t = 0; t < idx.size(); t += 3) {
            Vec3 face = glm::normalize(glm::cross(p[idx[t + 1]] - p[idx[t]], p[idx[t + 2]] - p[idx[t]]));
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(glm::dot(flat->normals()[idx[t + k]], face), 1.0f, 1e-4f);
        }
        ASSERT_EQ(flat->blendShapeCount(), 1u);
        std::vector<Vec3> swollen, n;
        float w = 120;
        flat->applyBlendShapes(&w, 1, swollen, n);
        std::string why;
        // The deltas must come from the smooth mesh. Pushing each corner along its own face normal
        // would part neighbouring triangles, and the edges would no longer pair up.
        EXPECT_TRUE(closedAndConsistent(swollen, idx, why)) << why;  // the faces stay joined
    }
    EXPECT_NE(meshes::builtin("Box", true), meshes::builtin("Box"));
    // The inflate shape sits on a separate mesh, so asking for the inflated version must not add
    // it to the plain shared one.
    EXPECT_EQ(meshes::builtin("Box")->blendShapeCount(), 0u);
}
