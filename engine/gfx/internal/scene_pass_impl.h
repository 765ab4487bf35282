// The 3D pass's private parts, shared by its sources: scene_pass.cpp (set-up, GPU meshes, lights,
// cameras), scene_meshes.cpp (mesh batches), scene_quads.cpp (sprites, blob shadows, 3D text and
// lines) and scene_particles.cpp. Not for use outside engine/gfx.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>

#include "engine/anim/particle_system.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/gfx/internal/font_cache.h"
#include "engine/gfx/internal/scene_pass.h"
#include "engine/gfx/internal/shaders.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/render_world.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_atlas.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

namespace anvil {

namespace scene_detail {

enum class Blend { Opaque, Alpha, Additive };
enum class Shading { Lit, Unlit };

// How a material draws, reduced to what selects a batch and fills an instance.
struct Look {
    Color color = Color::white();
    Shading shading = Shading::Lit;
    Blend blend = Blend::Opaque;
    GLuint texture = 0;
    Vec4 tiling{1, 1, 0, 0};  // scale xy, offset zw
    float dissolve = 0;
    int queue = 2000;
    const Material* beam = nullptr;  // set for the beam shaders, which read more parameters
};

// How a material draws (shader kind, texture, tiling, dissolve), resolved from its names.
Look lookOf(const Material* m, TextureCache& textures, TextureCache::Fallback fallback, Blend defaultBlend);
void setBlend(Blend b);
inline bool layerVisible(std::uint32_t mask, const GameObject& o) {
    int layer = o.layer();
    return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
}

struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& m) {
        Vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]), r1(m[0][1], m[1][1], m[2][1], m[3][1]);
        Vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]), r3(m[0][3], m[1][3], m[2][3], m[3][3]);
        Vec4 p[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
        for (int i = 0; i < 6; ++i) {
            float len = glm::length(Vec3(p[i]));
            planes[i] = len > 0 ? p[i] / len : Vec4(0, 0, 0, 1);
        }
    }
    bool sees(Vec3 center, float radius) const {
        for (const Vec4& pl : planes)
            if (glm::dot(Vec3(pl), center) + pl.w < -radius) return false;
        return true;
    }
};

// World bounding sphere of a mesh under `model`; `slack` widens it (deformed meshes move out).
bool meshVisible(const Frustum& f, const Mesh& mesh, const Mat4& model, float slack);

struct MeshInstance {
    float model[16];
    float normal[9];
    float color[4];
    float params[4];  // x: dissolve
};

struct QuadInstance {
    float model[16];
    float uvRect[4];
    float color[4];
};

struct ParticleInstance {
    float position[4];  // xyz, rotation degrees
    float color[4];
    float velocity[4];  // xyz, unused
    float size[2];      // width, height
};

// Billboard size of a particle, whether the system keeps one edge length or one per axis.
[[maybe_unused]] inline Vec2 billboardSize(float edge) {
    return {edge, edge};
}
[[maybe_unused]] inline Vec2 billboardSize(Vec3 perAxis) {
    return {perAxis.x, perAxis.y};
}

struct WorldVertex {
    float position[3];
    float uv[2];
    std::uint8_t color[4];
};

inline std::uint8_t byte(float v) {
    return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Fills a mesh instance; returns whether the model mirrors (negative determinant), which flips the
// triangles' winding.
bool fillMesh(MeshInstance& out, const Mat4& model, Color c, float dissolve);

struct GpuMesh {
    gl::VertexArray vao;
    gl::Buffer vbo, ebo;
    GLsizei indexCount = 0;
    std::uint64_t version = 0;
    std::weak_ptr<const void> owner;  // the mesh (or, for deformed copies, the renderer's life token)
    const Mesh* source = nullptr;
    std::uint64_t frameUsed = 0;
};

struct MeshItem {
    GpuMesh* mesh;
    Look look;
    int sortingOrder;
    float depth;
    MeshInstance instance;
    std::uint32_t seq = 0;  // order of collection: ties keep it (sorting without a scratch buffer)
    bool mirrored = false;
};

struct QuadItem {
    GLuint texture;
    Blend blend;
    int queue, sortingOrder;
    float depth;
    QuadInstance instance;
    std::uint32_t seq = 0;
};

struct MeshBatch {
    GpuMesh* mesh;
    Look look;
    std::size_t first, count;
    bool mirrored;
};

struct QuadBatch {
    GLuint texture;
    Blend blend;
    std::size_t first, count;
};

struct ParticleRun {
    GLuint texture;
    Blend blend;
    bool stretched;
    float velocityScale;
    float depth;
    int sortingOrder;
    std::size_t first, count;  // into particleScratch
    const Material* beam = nullptr;
};

}  // namespace scene_detail

using namespace scene_detail;

struct ScenePass::Impl {
    TextureCache* textures = nullptr;
    FontCache fonts;

    gl::Program meshProgram, quadProgram, particleProgram, worldProgram, beamParticleProgram, beamLineProgram;
    struct {
        GLint viewProj, texture, lightDir, lightColor, ambient, lit, tiling, localCount, localPos, localColor,
            localDir;
    } um{};
    struct {
        GLint viewProj, texture;
    } uq{}, uw{};
    struct {
        GLint viewProj, texture, right, up, cameraPos, stretch;
    } up{};
    struct {
        GLint viewProj, right, up, cameraPos, stretch, startPoint, endPoint, distance, dissolve, scale, noise,
            time;
    } ubp{};
    struct {
        GLint viewProj, main, noise, dissolve, time, texture;
    } ubl{};

    // Per-frame data goes to a ring of buffers, each written once per camera before any draw,
    // so an upload never has to wait for draws that still read the previous contents.
    struct Stream {
        gl::Buffer buffers[3];
        GLsizeiptr capacity[3] = {0, 0, 0};
        int current = 0;
        void init() {
            for (auto& b : buffers) b = gl::makeBuffer();
        }
        GLuint id() const { return buffers[current].id(); }
        void upload(const void* data, std::size_t bytes) {
            if (bytes == 0) return;
            current = (current + 1) % 3;
            glBindBuffer(GL_ARRAY_BUFFER, id());
            gl::uploadStreaming(GL_ARRAY_BUFFER, capacity[current], data, GLsizeiptr(bytes));
        }
    };
    Stream meshInstances, quadInstances, particleInstances, worldVertices;
    gl::Buffer unitQuad, centredQuad;
    gl::VertexArray quadVao, particleVao, worldVao;

    std::unordered_map<const Mesh*, std::unique_ptr<GpuMesh>> meshes;
    std::unordered_map<const SkinnedMeshRenderer*, std::unique_ptr<GpuMesh>> deformed;
    std::uint64_t frame = 0;

    // Each material's look, resolved from its shader name, texture path and parameters once per
    // change of the material (its version), not for every renderer in every frame.
    struct CachedLook {
        std::uint64_t version = 0;
        std::uint64_t frameUsed = 0;
        Look look;
    };
    std::unordered_map<std::uint64_t, CachedLook> looks;  // by material id, fallback and blend
    Look lookFor(const Material* m, TextureCache::Fallback fallback, Blend defaultBlend);

    // Per-frame scratch, kept to avoid allocating every frame.
    std::vector<MeshItem> opaque, transparent;
    std::vector<MeshInstance> meshScratch;
    std::vector<QuadItem> quads;
    std::vector<QuadInstance> quadScratch;
    std::vector<ParticleInstance> particleScratch;
    std::vector<ParticleRun> particleRuns;
    struct ParticleDraw {
        ParticleRun look;
        std::size_t first, count;
    };
    std::vector<ParticleInstance> particleOrdered, particleSorted;
    std::vector<std::pair<float, std::uint32_t>> particleOrder;
    std::vector<ParticleDraw> particleDraws;
    std::vector<ParticleRun> particleAdditive;
    std::vector<MeshBatch> opaqueBatches, transparentBatches;
    std::vector<QuadBatch> shadowBatches, spriteBatches;
    std::vector<WorldVertex> worldScratch;
    struct WorldRun {
        GLuint texture;
        Blend blend;
        std::size_t first, count;
        const Material* beam = nullptr;
    };
    std::vector<WorldRun> worldRuns;
    std::vector<Vec3> linePoints;
    struct TextPiece {
        const TextRun* run;
        std::string_view text;
        std::size_t line;
    };
    std::vector<TextPiece> textPieces;
    std::vector<float> lineWidths;
    struct PendingLine {
        GLuint texture;
        Blend blend;
        std::size_t first, count;
        const Material* beam = nullptr;
    };
    std::vector<PendingLine> pendingLines;
    std::vector<Camera*> cameraOrder;
    std::vector<WorldVertex> lineScratch;

    // Light of the frame.
    Vec3 lightDir{0.3f, -1.0f, 0.5f};
    Vec3 lightColor{0.75f};
    Vec3 ambient{0.5f};

    bool init(std::string* error);
    GpuMesh* gpuMesh(const MeshPtr& mesh);
    GpuMesh* gpuDeformed(const SkinnedMeshRenderer& r, const MeshPtr& mesh);
    void bindMeshInstances(std::size_t firstInstance);
    void pickLight(RenderWorld& world);
    void pickLocalLights(RenderWorld& world, Vec3 camPos);
    // Point and spot lights near the camera (at most kMaxLocalLights), as shader uniforms.
    static constexpr int kMaxLocalLights = 4;
    int localCount = 0;
    float localPos[4 * kMaxLocalLights] = {};  // xyz, range
    float localColor[4 * kMaxLocalLights] =
        {};  // rgb × intensity, cosine of the spot's half angle (-2: point)
    float localDir[4 * kMaxLocalLights] = {};  // spot direction
    std::vector<std::pair<float, const Light*>> localCandidates;
    void drawCamera(RenderWorld& world, Camera& cam, int w, int h, FrameStats& stats);
    void collectMeshes(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd,
                       const Frustum& frustum);
    void prepareMeshes(std::vector<MeshItem>& items, bool sortByDepth, std::vector<MeshBatch>& out);
    void drawMeshes(const std::vector<MeshBatch>& batches, const Mat4& vp, FrameStats& stats);
    void prepareQuads(std::vector<QuadBatch>& out);
    void drawQuads(const std::vector<QuadBatch>& batches, const Mat4& vp, FrameStats& stats);
    void collectShadows(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void collectSprites(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void collectLines(RenderWorld& world, std::uint32_t mask, Vec3 camPos);
    void collectTexts(RenderWorld& world, std::uint32_t mask);
    void drawWorld(const Mat4& vp, FrameStats& stats);
    void collectParticles(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void prepareParticles();
    void drawParticles(const Mat4& vp, const CameraView& view, FrameStats& stats);
    // Beam shaders (scene_beams.cpp).
    bool initBeams(std::string* error);
    float beamTime() const { return float(frame % 36000) / 60.0f; }
    void useBeamParticles(const Material& m, const Mat4& vp, const CameraView& view, float stretch);
    void useBeamLine(const Material& m, const Mat4& vp);
};

}  // namespace anvil
