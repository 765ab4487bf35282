// The 3D pass of the GL backend. Each frame: collect what every camera sees into flat item lists,
// sort them into batches (same mesh, texture and blend → one instanced draw), upload all instance
// data in one go, then draw.
#include "engine/gfx/internal/scene_pass.h"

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
#include "engine/gfx/blob_shadow.h"
#include "engine/gfx/internal/font_cache.h"
#include "engine/gfx/internal/shaders.h"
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

namespace {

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
};

bool contains(const std::string& s, std::string_view word) {
    auto it = std::search(s.begin(), s.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != s.end();
}

Look lookOf(const Material* m, TextureCache& textures, TextureCache::Fallback fallback, Blend defaultBlend) {
    Look l;
    l.blend = defaultBlend;
    if (!m) {
        l.texture = textures.fallback(fallback);
        return l;
    }
    l.color = m->color();
    const std::string& shader = m->shader();
    if (contains(shader, "unlit") || contains(shader, "particle") || contains(shader, "sprite")) l.shading = Shading::Unlit;
    if (contains(shader, "additive"))
        l.blend = Blend::Additive;
    else if (m->transparent() || m->renderQueue() >= 3000 || l.color.a < 0.999f)
        l.blend = Blend::Alpha;
    // Without a texture slot the surface is plain; a slot whose image is missing keeps the
    // fallback's pattern so tiling and scrolling still show.
    l.texture = m->hasTexture("_MainTex") ? textures.get(m->getTexture("_MainTex"), fallback)
                                          : textures.fallback(fallback == TextureCache::Fallback::SoftDot ? fallback : TextureCache::Fallback::White);
    Vec2 s = m->getTextureScale("_MainTex"), o = m->getTextureOffset("_MainTex");
    l.tiling = {s.x, s.y, o.x, o.y};
    l.dissolve = m->getFloat("_Dissolve", 0);
    l.queue = m->renderQueue();
    return l;
}

void setBlend(Blend b) {
    switch (b) {
        case Blend::Opaque:
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            break;
        case Blend::Alpha:
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case Blend::Additive:
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            glDepthMask(GL_FALSE);
            break;
    }
}

bool layerVisible(std::uint32_t mask, const GameObject& o) {
    int layer = o.layer();
    return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
}

// The six planes of a view-projection (GL clip space), for sphere tests: inside when
// dot(plane.xyz, p) + plane.w >= -radius for all six.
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
bool meshVisible(const Frustum& f, const Mesh& mesh, const Mat4& model, float slack) {
    Vec3 lo = mesh.boundsMin(), hi = mesh.boundsMax();
    Vec3 center = Vec3(model * Vec4((lo + hi) * 0.5f, 1));
    float scale = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
    float radius = glm::length(hi - lo) * 0.5f * scale * slack + 0.01f;
    return f.sees(center, radius);
}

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
[[maybe_unused]] Vec2 billboardSize(float edge) { return {edge, edge}; }
[[maybe_unused]] Vec2 billboardSize(Vec3 perAxis) { return {perAxis.x, perAxis.y}; }

struct WorldVertex {
    float position[3];
    float uv[2];
    std::uint8_t color[4];
};

std::uint8_t byte(float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Returns whether the model mirrors (negative determinant), which flips the triangles' winding.
bool fillMesh(MeshInstance& out, const Mat4& model, Color c, float dissolve) {
    std::memcpy(out.model, glm::value_ptr(model), sizeof out.model);
    // Normals go through the cofactor matrix (the inverse transpose times the determinant): it
    // stays finite when a scale passes through zero (pop-in tweens), and the shader normalises.
    glm::mat3 m(model);
    float det = glm::determinant(m);
    glm::mat3 n(glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1]));
    if (det < 0) n = -n;
    std::memcpy(out.normal, glm::value_ptr(n), sizeof out.normal);
    out.color[0] = c.r, out.color[1] = c.g, out.color[2] = c.b, out.color[3] = c.a;
    out.params[0] = dissolve, out.params[1] = out.params[2] = out.params[3] = 0;
    return det < 0;
}

}  // namespace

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
};

struct ScenePass::Impl {
    TextureCache* textures = nullptr;
    FontCache fonts;

    gl::Program meshProgram, quadProgram, particleProgram, worldProgram;
    struct {
        GLint viewProj, texture, lightDir, lightColor, ambient, lit, tiling, localCount, localPos, localColor, localDir;
    } um{};
    struct {
        GLint viewProj, texture;
    } uq{}, uw{};
    struct {
        GLint viewProj, texture, right, up, cameraPos, stretch;
    } up{};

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
    float localPos[4 * kMaxLocalLights] = {};    // xyz, range
    float localColor[4 * kMaxLocalLights] = {};  // rgb × intensity, cosine of the spot's half angle (-2: point)
    float localDir[4 * kMaxLocalLights] = {};    // spot direction
    std::vector<std::pair<float, const Light*>> localCandidates;
    void drawCamera(Engine& engine, RenderWorld& world, Camera& cam, int w, int h, FrameStats& stats);
    void collectMeshes(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd, const Frustum& frustum);
    void prepareMeshes(std::vector<MeshItem>& items, bool sortByDepth, std::vector<MeshBatch>& out);
    void drawMeshes(const std::vector<MeshBatch>& batches, const Mat4& vp, FrameStats& stats);
    void prepareQuads(std::vector<QuadBatch>& out);
    void drawQuads(const std::vector<QuadBatch>& batches, const Mat4& vp, FrameStats& stats);
    void collectShadows(Engine& engine, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void collectSprites(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void collectLines(RenderWorld& world, std::uint32_t mask, Vec3 camPos);
    void collectTexts(RenderWorld& world, std::uint32_t mask);
    void drawWorld(const Mat4& vp, FrameStats& stats);
    void collectParticles(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd);
    void prepareParticles();
    void drawParticles(const Mat4& vp, const CameraView& view, FrameStats& stats);
};

ScenePass::ScenePass() : impl_(std::make_unique<Impl>()) {}
ScenePass::~ScenePass() = default;

bool ScenePass::init(TextureCache& textures, const std::string& assetRoot, std::string* error) {
    impl_->textures = &textures;
    impl_->fonts.init(assetRoot);
    return impl_->init(error);
}

std::size_t ScenePass::cachedMeshCount() const { return impl_->meshes.size() + impl_->deformed.size(); }

void ScenePass::collectGarbage() {
    std::erase_if(impl_->meshes, [](const auto& e) { return e.second->owner.expired(); });
    std::erase_if(impl_->deformed, [&](const auto& e) {
        return e.second->owner.expired() || e.second->frameUsed + 2 < impl_->frame;
    });
}

bool ScenePass::Impl::init(std::string* error) {
    meshProgram = gl::buildProgram("mesh", shaders::kMeshVertex, shaders::kMeshFragment, error);
    quadProgram = gl::buildProgram("quad", shaders::kQuadVertex, shaders::kTexturedFragment, error);
    particleProgram = gl::buildProgram("particle", shaders::kParticleVertex, shaders::kTexturedFragment, error);
    worldProgram = gl::buildProgram("world triangles", shaders::kWorldVertex, shaders::kTexturedFragment, error);
    if (!meshProgram || !quadProgram || !particleProgram || !worldProgram) return false;
    auto loc = [](const gl::Program& p, const char* n) { return glGetUniformLocation(p.id(), n); };
    um = {loc(meshProgram, "uViewProj"), loc(meshProgram, "uTexture"), loc(meshProgram, "uLightDir"),
          loc(meshProgram, "uLightColor"), loc(meshProgram, "uAmbient"), loc(meshProgram, "uLit"), loc(meshProgram, "uTiling"),
          loc(meshProgram, "uLocalCount"), loc(meshProgram, "uLocalPos"), loc(meshProgram, "uLocalColor"),
          loc(meshProgram, "uLocalDir")};
    uq = {loc(quadProgram, "uViewProj"), loc(quadProgram, "uTexture")};
    uw = {loc(worldProgram, "uViewProj"), loc(worldProgram, "uTexture")};
    up = {loc(particleProgram, "uViewProj"), loc(particleProgram, "uTexture"), loc(particleProgram, "uRight"),
          loc(particleProgram, "uUp"),       loc(particleProgram, "uCameraPos"), loc(particleProgram, "uStretch")};

    meshInstances.init();
    quadInstances.init();
    particleInstances.init();
    worldVertices.init();

    // Quads (sprites, shadows): unit corners 0..1.
    const float unit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    unitQuad = gl::makeBuffer();
    glBindBuffer(GL_ARRAY_BUFFER, unitQuad.id());
    glBufferData(GL_ARRAY_BUFFER, sizeof unit, unit, GL_STATIC_DRAW);
    quadVao = gl::makeVertexArray();
    glBindVertexArray(quadVao.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    for (int k = 0; k < 6; ++k) {
        glEnableVertexAttribArray(GLuint(1 + k));
        glVertexAttribDivisor(GLuint(1 + k), 1);
    }

    // Particles: corners centred on the particle.
    const float centred[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    centredQuad = gl::makeBuffer();
    glBindBuffer(GL_ARRAY_BUFFER, centredQuad.id());
    glBufferData(GL_ARRAY_BUFFER, sizeof centred, centred, GL_STATIC_DRAW);
    particleVao = gl::makeVertexArray();
    glBindVertexArray(particleVao.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    for (int k = 0; k < 4; ++k) {
        glEnableVertexAttribArray(GLuint(1 + k));
        glVertexAttribDivisor(GLuint(1 + k), 1);
    }

    // World triangles (lines, 3D text).
    worldVao = gl::makeVertexArray();
    glBindVertexArray(worldVao.id());
    for (int k = 0; k < 3; ++k) glEnableVertexAttribArray(GLuint(k));
    glBindVertexArray(0);
    return true;
}

namespace {
void setupMeshVao(GpuMesh& g) {
    g.vao = gl::makeVertexArray();
    g.vbo = gl::makeBuffer();
    g.ebo = gl::makeBuffer();
    glBindVertexArray(g.vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo.id());
    for (int k = 3; k <= 11; ++k) {
        glEnableVertexAttribArray(GLuint(k));
        glVertexAttribDivisor(GLuint(k), 1);
    }
    glBindVertexArray(0);
}

void uploadGeometry(GpuMesh& g, const Mesh& m, const std::vector<Vec3>* positions, const std::vector<Vec3>* normals,
                    GLenum usage, bool indices) {
    const auto& p = positions ? *positions : m.positions();
    const auto& n = normals && !normals->empty() ? *normals : m.normals();
    const auto& uv = m.uvs();
    std::vector<float> data(p.size() * 8);
    for (std::size_t i = 0; i < p.size(); ++i) {
        float* d = &data[i * 8];
        d[0] = p[i].x, d[1] = p[i].y, d[2] = p[i].z;
        Vec3 nn = i < n.size() ? n[i] : Vec3(0, 1, 0);
        d[3] = nn.x, d[4] = nn.y, d[5] = nn.z;
        Vec2 t = i < uv.size() ? uv[i] : Vec2(0.0f);
        d[6] = t.x, d[7] = t.y;
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo.id());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), usage);
    if (indices) {
        glBindVertexArray(g.vao.id());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo.id());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices().size() * sizeof(std::uint32_t)), m.indices().data(),
                     GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.indexCount = GLsizei(m.indices().size());
    }
}
}  // namespace

GpuMesh* ScenePass::Impl::gpuMesh(const MeshPtr& mesh) {
    if (!mesh || mesh->indices().empty()) return nullptr;
    auto& slot = meshes[mesh.get()];
    if (slot && slot->owner.expired()) slot.reset();  // the address was reused by a new mesh
    if (!slot) {
        slot = std::make_unique<GpuMesh>();
        setupMeshVao(*slot);
        slot->owner = std::static_pointer_cast<const void>(mesh);
        slot->source = mesh.get();
    }
    if (slot->version != mesh->version()) {
        uploadGeometry(*slot, *mesh, nullptr, nullptr, GL_STATIC_DRAW, true);
        slot->version = mesh->version();
    }
    slot->frameUsed = frame;
    return slot.get();
}

GpuMesh* ScenePass::Impl::gpuDeformed(const SkinnedMeshRenderer& r, const MeshPtr& mesh) {
    auto& slot = deformed[&r];
    if (slot && (slot->owner.expired() || slot->source != mesh.get())) slot.reset();
    if (!slot) {
        slot = std::make_unique<GpuMesh>();
        setupMeshVao(*slot);
        slot->owner = std::static_pointer_cast<const void>(r.lifeToken());
        slot->source = mesh.get();
    }
    // The deform version covers weights and mesh edits; indices follow the mesh version.
    std::uint64_t v = r.deformVersion() * 1000003u + mesh->version();
    if (slot->version != v) {
        uploadGeometry(*slot, *mesh, &r.deformedPositions(), &r.deformedNormals(), GL_DYNAMIC_DRAW, true);
        slot->version = v;
    }
    slot->frameUsed = frame;
    return slot.get();
}

void ScenePass::Impl::pickLight(RenderWorld& world) {
    const Light* best = nullptr;
    for (const Light* l : world.lights())
        if (l->type() == LightType::Directional && (!best || l->intensity() > best->intensity())) best = l;
    if (best) {
        lightDir = glm::normalize(best->direction());
        Color c = best->color();
        lightColor = Vec3(c.r, c.g, c.b) * best->intensity();
        Color a = best->ambient();
        ambient = {a.r, a.g, a.b};
    } else {
        // No light in the scene: a soft default from above and behind the camera.
        lightDir = glm::normalize(Vec3(0.3f, -1.0f, 0.5f));
        lightColor = Vec3(0.75f);
        ambient = Vec3(0.5f);
    }
}

void ScenePass::Impl::pickLocalLights(RenderWorld& world, Vec3 camPos) {
    localCandidates.clear();
    for (const Light* l : world.lights()) {
        if (l->type() == LightType::Directional || l->intensity() <= 0 || l->range() <= 0) continue;
        float d = glm::length(l->transform().position() - camPos) - l->range();
        localCandidates.push_back({d, l});
    }
    // The lights reaching nearest the camera win when there are more than the shader takes.
    std::sort(localCandidates.begin(), localCandidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    localCount = int(std::min<std::size_t>(localCandidates.size(), kMaxLocalLights));
    for (int i = 0; i < localCount; ++i) {
        const Light& l = *localCandidates[std::size_t(i)].second;
        Vec3 p = l.transform().position(), d = glm::normalize(l.direction());
        Color c = l.color();
        float cutoff = l.type() == LightType::Spot ? std::cos(l.spotAngle() * 0.5f * math::kDeg2Rad) : -2.0f;
        const float pos[4] = {p.x, p.y, p.z, l.range()}, col[4] = {c.r * l.intensity(), c.g * l.intensity(), c.b * l.intensity(), cutoff},
                    dir[4] = {d.x, d.y, d.z, 0};
        std::memcpy(&localPos[4 * i], pos, sizeof pos);
        std::memcpy(&localColor[4 * i], col, sizeof col);
        std::memcpy(&localDir[4 * i], dir, sizeof dir);
    }
}

bool ScenePass::draw(Engine& engine, RenderWorld& world, int width, int height, const SkyDrawer& sky, FrameStats& stats) {
    Impl& I = *impl_;
    ++I.frame;
    std::vector<Camera*>& cams = I.cameraOrder;
    cams.assign(world.cameras().begin(), world.cameras().end());
    std::erase_if(cams, [](Camera* c) { return !c->isActiveAndEnabled(); });
    if (cams.empty()) return false;
    // A handful of cameras: insertion sort keeps equal depths in list order without allocating.
    for (std::size_t i = 1; i < cams.size(); ++i)
        for (std::size_t j = i; j > 0 && cams[j]->depth() < cams[j - 1]->depth(); --j) std::swap(cams[j], cams[j - 1]);
    I.pickLight(world);
    for (Camera* cam : cams) {
        switch (cam->clearFlags()) {
            case CameraClear::SolidColor:
                sky(cam->clearColor());
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClear::DepthOnly:
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClear::Nothing:
                break;
        }
        I.drawCamera(engine, world, *cam, width, height, stats);
    }
    if (I.frame % 120 == 0) collectGarbage();
    return true;
}

void ScenePass::Impl::drawCamera(Engine& engine, RenderWorld& world, Camera& cam, int w, int h, FrameStats& stats) {
    CameraView view = cam.view();
    view.screenSize = Vec2(float(w), float(h));
    const Mat4 vp = view.viewProjection();
    const Vec3 camPos = view.position;
    const Vec3 camFwd = view.rotation * Vec3(0, 0, 1);
    const std::uint32_t mask = cam.cullingMask();
    pickLocalLights(world, camPos);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Primitives wind with cross(b - a, c - a) outward; in this left-handed view that is clockwise on screen.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    // Collect and sort everything this camera sees, upload each stream once, then draw.
    const auto buildStart = std::chrono::steady_clock::now();
    meshScratch.clear();
    quadScratch.clear();
    worldScratch.clear();
    worldRuns.clear();
    collectMeshes(world, mask, camPos, camFwd, Frustum(vp));
    prepareMeshes(opaque, false, opaqueBatches);
    prepareMeshes(transparent, true, transparentBatches);
    quads.clear();
    collectShadows(engine, mask, camPos, camFwd);
    prepareQuads(shadowBatches);
    quads.clear();
    collectSprites(world, mask, camPos, camFwd);
    prepareQuads(spriteBatches);
    collectTexts(world, mask);
    collectLines(world, mask, camPos);
    collectParticles(world, mask, camPos, camFwd);
    prepareParticles();
    stats.buildMilliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - buildStart).count();
    meshInstances.upload(meshScratch.data(), meshScratch.size() * sizeof(MeshInstance));
    quadInstances.upload(quadScratch.data(), quadScratch.size() * sizeof(QuadInstance));
    worldVertices.upload(worldScratch.data(), worldScratch.size() * sizeof(WorldVertex));
    particleInstances.upload(particleOrdered.data(), particleOrdered.size() * sizeof(ParticleInstance));

    drawMeshes(opaqueBatches, vp, stats);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -1);
    drawQuads(shadowBatches, vp, stats);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
    drawMeshes(transparentBatches, vp, stats);
    glDisable(GL_CULL_FACE);
    drawQuads(spriteBatches, vp, stats);
    drawWorld(vp, stats);
    drawParticles(vp, view, stats);

    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

void ScenePass::Impl::collectMeshes(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd, const Frustum& frustum) {
    opaque.clear();
    transparent.clear();
    // Meshes outside the view are skipped before any GPU work (a level runs far behind the camera).
    auto add = [&](Renderer& r, const Mesh& mesh, bool deformed, auto&& gpu) {
        Mat4 model = r.transform().localToWorldMatrix();
        if (!meshVisible(frustum, mesh, model, deformed ? 2.0f : 1.0f)) return;
        Look look = lookOf(r.peekMaterial(0), *textures, TextureCache::Fallback::White, Blend::Opaque);
        if (look.color.a <= 0 && look.blend != Blend::Opaque) return;
        GpuMesh* g = gpu();
        if (!g) return;
        MeshItem item{g, look, r.sortingOrder(), glm::dot(Vec3(model[3]) - camPos, camFwd), {},
                      std::uint32_t(opaque.size() + transparent.size())};
        item.mirrored = fillMesh(item.instance, model, look.color, look.dissolve);
        (look.blend == Blend::Opaque ? opaque : transparent).push_back(item);
    };
    for (MeshRenderer* r : world.meshRenderers()) {
        if (!r->visible() || !layerVisible(mask, r->gameObject())) continue;
        const MeshPtr& mesh = r->mesh();
        if (!mesh || mesh->indices().empty()) continue;
        add(*r, *mesh, false, [&] { return gpuMesh(mesh); });
    }
    for (SkinnedMeshRenderer* r : world.skinnedMeshRenderers()) {
        if (!r->visible() || !layerVisible(mask, r->gameObject())) continue;
        const MeshPtr& mesh = r->sharedMesh();
        if (!mesh || mesh->indices().empty()) continue;
        // Undeformed bodies share the base mesh's batch; deformed ones draw their own copy.
        const bool deformed = r->deformed();
        add(*r, *mesh, deformed, [&] { return deformed ? gpuDeformed(*r, mesh) : gpuMesh(mesh); });
    }
}

void ScenePass::Impl::bindMeshInstances(std::size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, meshInstances.id());
    const std::size_t base = first * sizeof(MeshInstance);
    auto ptr = [&](std::size_t offset) { return reinterpret_cast<void*>(base + offset); };
    for (int c = 0; c < 4; ++c)
        glVertexAttribPointer(GLuint(3 + c), 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), ptr(offsetof(MeshInstance, model) + 16 * c));
    for (int c = 0; c < 3; ++c)
        glVertexAttribPointer(GLuint(7 + c), 3, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), ptr(offsetof(MeshInstance, normal) + 12 * c));
    glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), ptr(offsetof(MeshInstance, color)));
    glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), ptr(offsetof(MeshInstance, params)));
}

namespace {
auto batchKey(const MeshItem& a) {
    return std::tuple(int(a.look.shading), a.mesh, a.look.texture, a.look.tiling.x, a.look.tiling.y, a.look.tiling.z,
                      a.look.tiling.w, int(a.look.blend), a.mirrored);
}
}  // namespace

void ScenePass::Impl::prepareMeshes(std::vector<MeshItem>& items, bool sortByDepth, std::vector<MeshBatch>& out) {
    out.clear();
    if (sortByDepth)
        std::sort(items.begin(), items.end(), [](const MeshItem& a, const MeshItem& b) {
            if (a.look.queue != b.look.queue) return a.look.queue < b.look.queue;
            if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
            if (a.depth != b.depth) return a.depth > b.depth;  // far first
            return a.seq < b.seq;
        });
    else
        std::sort(items.begin(), items.end(), [](const MeshItem& a, const MeshItem& b) { return batchKey(a) < batchKey(b); });
    for (std::size_t i = 0; i < items.size();) {
        std::size_t j = i + 1;
        while (j < items.size() && batchKey(items[j]) == batchKey(items[i])) ++j;
        out.push_back({items[i].mesh, items[i].look, meshScratch.size(), j - i, items[i].mirrored});
        for (std::size_t k = i; k < j; ++k) meshScratch.push_back(items[k].instance);
        i = j;
    }
}

void ScenePass::Impl::drawMeshes(const std::vector<MeshBatch>& batches, const Mat4& vp, FrameStats& stats) {
    if (batches.empty()) return;
    glUseProgram(meshProgram.id());
    glUniformMatrix4fv(um.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(um.texture, 0);
    glUniform3f(um.lightDir, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(um.lightColor, lightColor.x, lightColor.y, lightColor.z);
    glUniform3f(um.ambient, ambient.x, ambient.y, ambient.z);
    glUniform1i(um.localCount, localCount);
    if (localCount > 0) {
        glUniform4fv(um.localPos, localCount, localPos);
        glUniform4fv(um.localColor, localCount, localColor);
        glUniform4fv(um.localDir, localCount, localDir);
    }
    glActiveTexture(GL_TEXTURE0);
    for (const MeshBatch& b : batches) {
        setBlend(b.look.blend);
        glFrontFace(b.mirrored ? GL_CCW : GL_CW);
        glUniform1f(um.lit, b.look.shading == Shading::Lit ? 1.0f : 0.0f);
        glUniform4f(um.tiling, b.look.tiling.x, b.look.tiling.y, b.look.tiling.z, b.look.tiling.w);
        glBindTexture(GL_TEXTURE_2D, b.look.texture);
        glBindVertexArray(b.mesh->vao.id());
        bindMeshInstances(b.first);
        glDrawElementsInstanced(GL_TRIANGLES, b.mesh->indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(b.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(b.count);
        stats.triangles += std::int64_t(b.mesh->indexCount / 3) * std::int64_t(b.count);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);
}

void ScenePass::Impl::collectShadows(Engine& engine, std::uint32_t mask, Vec3 camPos, Vec3 camFwd) {
    GLuint dot = textures->fallback(TextureCache::Fallback::SoftDot);
    for (BlobShadow* s : BlobShadow::all()) {
        if (!s->inWorld() || &s->engine() != &engine || s->radius() <= 0 || s->opacity() <= 0) continue;
        // A shadow belongs to its object's layer, like the object's meshes: a camera that does not
        // see the object does not see its shadow either.
        if (!layerVisible(mask, s->gameObject())) continue;
        Vec3 p = s->transform().position();
        float height = std::max(0.0f, p.y - s->groundHeight());
        float fade = 1 - std::min(1.0f, height / s->fadeHeight());
        if (fade <= 0) continue;
        float r = s->radius() * (0.6f + 0.4f * fade);
        QuadItem q{dot, Blend::Alpha, 0, 0, glm::dot(p - camPos, camFwd), {}, std::uint32_t(quads.size())};
        // The unit quad's x and y run along world X and Z, centred under the object.
        Mat4 m(0.0f);
        m[0] = Vec4(2 * r, 0, 0, 0);
        m[1] = Vec4(0, 0, 2 * r, 0);
        m[2] = Vec4(0, 1, 0, 0);
        m[3] = Vec4(p.x - r, s->groundHeight() + 0.005f, p.z - r, 1);
        std::memcpy(q.instance.model, glm::value_ptr(m), sizeof q.instance.model);
        const float uv[4] = {0, 0, 1, 1};
        std::memcpy(q.instance.uvRect, uv, sizeof uv);
        const float c[4] = {0, 0, 0, s->opacity() * fade};
        std::memcpy(q.instance.color, c, sizeof c);
        quads.push_back(q);
    }
}

void ScenePass::Impl::collectSprites(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd) {
    for (SpriteRenderer* r : world.spriteRenderers()) {
        if (!r->visible() || !layerVisible(mask, r->gameObject())) continue;
        const Sprite* sprite = r->sprite();
        const SpriteAtlasPtr atlas = r->atlas();
        if (!sprite || !atlas) continue;
        Look look = lookOf(r->peekMaterial(0), *textures, TextureCache::Fallback::White, Blend::Alpha);
        Color c = r->color();
        c = {c.r * look.color.r, c.g * look.color.g, c.b * look.color.b, c.a * look.color.a};
        if (c.a <= 0) continue;
        GLuint texture = textures->get(atlas->texture());
        Vec2 size = SpriteAtlas::worldSize(*sprite);
        Mat4 model = r->transform().localToWorldMatrix() *
                     glm::translate(Mat4(1.0f), Vec3(-sprite->pivot.x * size.x, -sprite->pivot.y * size.y, 0)) *
                     glm::scale(Mat4(1.0f), Vec3(size.x, size.y, 1));
        Vec4 uv = atlas->uvRect(*sprite);
        if (r->flipX()) std::swap(uv.x, uv.z);
        if (r->flipY()) std::swap(uv.y, uv.w);
        QuadItem q{texture, look.blend == Blend::Additive ? Blend::Additive : Blend::Alpha, look.queue, r->sortingOrder(),
                   glm::dot(Vec3(model[3]) - camPos, camFwd), {}, std::uint32_t(quads.size())};
        std::memcpy(q.instance.model, glm::value_ptr(model), sizeof q.instance.model);
        const float uvr[4] = {uv.x, uv.y, uv.z, uv.w};
        std::memcpy(q.instance.uvRect, uvr, sizeof uvr);
        const float col[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(q.instance.color, col, sizeof col);
        quads.push_back(q);
    }
}

void ScenePass::Impl::prepareQuads(std::vector<QuadBatch>& out) {
    out.clear();
    std::sort(quads.begin(), quads.end(), [](const QuadItem& a, const QuadItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.seq < b.seq;
    });
    for (std::size_t i = 0; i < quads.size();) {
        std::size_t j = i + 1;
        while (j < quads.size() && quads[j].texture == quads[i].texture && quads[j].blend == quads[i].blend) ++j;
        out.push_back({quads[i].texture, quads[i].blend, quadScratch.size(), j - i});
        for (std::size_t k = i; k < j; ++k) quadScratch.push_back(quads[k].instance);
        i = j;
    }
}

void ScenePass::Impl::drawQuads(const std::vector<QuadBatch>& batches, const Mat4& vp, FrameStats& stats) {
    if (batches.empty()) return;
    glUseProgram(quadProgram.id());
    glUniformMatrix4fv(uq.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(uq.texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(quadVao.id());
    glBindBuffer(GL_ARRAY_BUFFER, quadInstances.id());
    for (const QuadBatch& b : batches) {
        setBlend(b.blend);
        glBindTexture(GL_TEXTURE_2D, b.texture);
        const std::size_t base = b.first * sizeof(QuadInstance);
        for (int c = 0; c < 4; ++c)
            glVertexAttribPointer(GLuint(1 + c), 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance), reinterpret_cast<void*>(base + 16 * c));
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance), reinterpret_cast<void*>(base + offsetof(QuadInstance, uvRect)));
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance), reinterpret_cast<void*>(base + offsetof(QuadInstance, color)));
        glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, GLsizei(b.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(b.count);
        stats.triangles += 2 * std::int64_t(b.count);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

void ScenePass::Impl::collectTexts(RenderWorld& world, std::uint32_t mask) {
    for (TextMesh* t : world.texts()) {
        if (!t->visible() || !layerVisible(mask, t->gameObject())) continue;
        const auto& runs = t->runs();
        if (runs.empty()) continue;
        const FontCache::Entry* entry = fonts.get(t->font());
        if (!entry) continue;
        const FontAtlas* font = &entry->atlas;
        const std::size_t first = worldScratch.size();
        const float baseSize = t->fontSize() > 0 ? t->fontSize() : font->bakedHeight();
        const float unit = t->characterSize();  // world units per font-size unit
        // Split the runs into (run, text, line) pieces and measure each line.
        textPieces.clear();
        lineWidths.assign(1, 0.0f);
        for (const TextRun& run : runs) {
            std::string_view s = run.text;
            for (std::size_t nl; (nl = s.find('\n')) != std::string_view::npos; s = s.substr(nl + 1)) {
                textPieces.push_back({&run, s.substr(0, nl), lineWidths.size() - 1});
                lineWidths.push_back(0);
            }
            textPieces.push_back({&run, s, lineWidths.size() - 1});
        }
        auto sizeOf = [&](const TextRun& r) { return (r.fontSize > 0 ? r.fontSize : baseSize) * unit; };
        float blockW = 0, lineH = font->lineHeight(baseSize * unit) * t->lineSpacing();
        for (const TextPiece& p : textPieces) lineWidths[p.line] += font->measure(p.text, sizeOf(*p.run));
        for (float w : lineWidths) blockW = std::max(blockW, w);
        float blockH = lineH * float(lineWidths.size());
        int a = int(t->anchor());
        float ax = (a % 3 == 0) ? 0 : (a % 3 == 1) ? -blockW / 2 : -blockW;
        float top = (a / 3 == 0) ? 0 : (a / 3 == 1) ? blockH / 2 : blockH;
        Mat4 model = t->transform().localToWorldMatrix();
        float ascent = font->ascent(baseSize * unit);
        Vec2 pen{0, 0};
        std::size_t currentLine = std::size_t(-1);
        for (const TextPiece& p : textPieces) {
            if (p.line != currentLine) {
                currentLine = p.line;
                float x = ax, w = lineWidths[p.line];
                if (t->alignment() == TextAlignment::Center) x += (blockW - w) / 2;
                if (t->alignment() == TextAlignment::Right) x += blockW - w;
                pen = {x, top - ascent - lineH * float(p.line)};
            }
            {
                const TextRun& run = *p.run;
                float size = sizeOf(run);
                Color c = run.color;
                std::uint8_t col[4] = {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
                for (std::size_t i = 0; i < p.text.size();) {
                    std::uint32_t cp = nextCodepoint(p.text, i);
                    GlyphQuad g;
                    Vec2 start = pen;
                    if (!font->glyph(cp, size, pen, g)) continue;
                    float skew = run.italic ? 0.2f : 0.0f;
                    int passes = run.bold ? 2 : 1;
                    for (int pass = 0; pass < passes; ++pass) {
                        float dx = pass * size * 0.04f;
                        Vec2 corners[4] = {{g.min.x + dx, g.min.y}, {g.max.x + dx, g.min.y}, {g.max.x + dx, g.max.y}, {g.min.x + dx, g.max.y}};
                        for (auto& k : corners) k.x += (k.y - start.y) * skew;
                        Vec2 uvs[4] = {{g.uvMin.x, g.uvMin.y}, {g.uvMax.x, g.uvMin.y}, {g.uvMax.x, g.uvMax.y}, {g.uvMin.x, g.uvMax.y}};
                        static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
                        for (int k : kOrder) {
                            Vec4 wp = model * Vec4(corners[k].x, corners[k].y, 0, 1);
                            worldScratch.push_back({{wp.x, wp.y, wp.z}, {uvs[k].x, uvs[k].y}, {col[0], col[1], col[2], col[3]}});
                        }
                    }
                }
            }
        }
        // Texts in the same font join one draw.
        const std::size_t count = worldScratch.size() - first;
        if (count == 0) continue;
        if (!worldRuns.empty() && worldRuns.back().texture == entry->texture.id() && worldRuns.back().first + worldRuns.back().count == first)
            worldRuns.back().count += count;
        else
            worldRuns.push_back({entry->texture.id(), Blend::Alpha, first, count});
    }
}

void ScenePass::Impl::collectLines(RenderWorld& world, std::uint32_t mask, Vec3 camPos) {
    using Pending = PendingLine;
    std::vector<Pending>& pending = pendingLines;
    pending.clear();
    for (LineRenderer* l : world.lineRenderers()) {
        if (!l->visible() || !layerVisible(mask, l->gameObject()) || l->positionCount() < 2) continue;
        Look look = lookOf(l->peekMaterial(0), *textures, TextureCache::Fallback::Beam, Blend::Alpha);
        if (look.blend == Blend::Opaque) look.blend = Blend::Alpha;
        linePoints.clear();
        for (std::size_t i = 0; i < l->positionCount(); ++i) linePoints.push_back(l->worldPosition(i));
        if (l->loop()) linePoints.push_back(linePoints.front());
        float total = 0;
        for (std::size_t i = 1; i < linePoints.size(); ++i) total += glm::length(linePoints[i] - linePoints[i - 1]);
        if (total <= 0) continue;
        std::size_t first = worldScratch.size();
        float run = 0;
        Vec3 prevA{0.0f}, prevB{0.0f};
        float prevU = 0;
        Color prevC;
        for (std::size_t i = 0; i < linePoints.size(); ++i) {
            if (i > 0) run += glm::length(linePoints[i] - linePoints[i - 1]);
            float t = run / total;
            Vec3 p = linePoints[i];
            Vec3 ahead = linePoints[std::min(i + 1, linePoints.size() - 1)], behind = linePoints[i > 0 ? i - 1 : 0];
            Vec3 tangent = ahead - behind;
            if (glm::dot(tangent, tangent) < 1e-12f) tangent = Vec3(1, 0, 0);
            Vec3 toCam = camPos - p;
            Vec3 side = glm::cross(tangent, toCam);
            if (glm::dot(side, side) < 1e-12f) side = glm::cross(tangent, Vec3(0, 1, 0));
            if (glm::dot(side, side) < 1e-12f) side = Vec3(1, 0, 0);
            side = glm::normalize(side) * (l->widthAt(t) * 0.5f);
            Color c = l->colorAt(t);
            c = {c.r * look.color.r, c.g * look.color.g, c.b * look.color.b, c.a * look.color.a};
            // The material's tiling scrolls and repeats the texture along the line.
            float u = t * look.tiling.x + look.tiling.z;
            Vec3 a = p - side, b = p + side;
            if (i > 0) {
                float v0 = look.tiling.w, v1 = look.tiling.y + look.tiling.w;
                std::uint8_t c0[4] = {byte(prevC.r), byte(prevC.g), byte(prevC.b), byte(prevC.a)};
                std::uint8_t c1[4] = {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
                WorldVertex q[4] = {
                    {{prevA.x, prevA.y, prevA.z}, {prevU, v0}, {c0[0], c0[1], c0[2], c0[3]}},
                    {{prevB.x, prevB.y, prevB.z}, {prevU, v1}, {c0[0], c0[1], c0[2], c0[3]}},
                    {{b.x, b.y, b.z}, {u, v1}, {c1[0], c1[1], c1[2], c1[3]}},
                    {{a.x, a.y, a.z}, {u, v0}, {c1[0], c1[1], c1[2], c1[3]}},
                };
                static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
                for (int k : kOrder) worldScratch.push_back(q[k]);
            }
            prevA = a, prevB = b, prevU = u, prevC = c;
        }
        pending.push_back({look.texture, look.blend, first, worldScratch.size() - first});
    }
    // Lines sharing a texture and blend are one draw: their vertices are made contiguous.
    if (pending.empty()) return;
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return std::tie(a.texture, a.blend, a.first) < std::tie(b.texture, b.blend, b.first);
    });
    const std::size_t base = pending.front().first;
    lineScratch.assign(worldScratch.begin() + std::ptrdiff_t(base), worldScratch.end());
    worldScratch.resize(base);
    for (const Pending& p : pending) {
        std::size_t at = worldScratch.size();
        auto from = lineScratch.begin() + std::ptrdiff_t(p.first - base);
        worldScratch.insert(worldScratch.end(), from, from + std::ptrdiff_t(p.count));
        WorldRun* last = worldRuns.empty() ? nullptr : &worldRuns.back();
        if (last && last->first >= base && last->texture == p.texture && last->blend == p.blend)
            last->count += p.count;
        else
            worldRuns.push_back({p.texture, p.blend, at, p.count});
    }
}

void ScenePass::Impl::drawWorld(const Mat4& vp, FrameStats& stats) {
    if (worldRuns.empty()) return;
    glUseProgram(worldProgram.id());
    glUniformMatrix4fv(uw.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(uw.texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(worldVao.id());
    glBindBuffer(GL_ARRAY_BUFFER, worldVertices.id());
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(WorldVertex), reinterpret_cast<void*>(20));
    for (const WorldRun& r : worldRuns) {
        setBlend(r.blend);
        glBindTexture(GL_TEXTURE_2D, r.texture);
        glDrawArrays(GL_TRIANGLES, GLint(r.first), GLsizei(r.count));
        ++stats.drawCalls;
        stats.triangles += std::int64_t(r.count / 3);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

void ScenePass::Impl::collectParticles(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd) {
    particleScratch.clear();
    particleRuns.clear();
    for (ParticleSystem* sys : world.particleSystems()) {
        if (!sys->isActiveAndEnabled() || sys->particleCount() == 0 || !layerVisible(mask, sys->gameObject())) continue;
        const ParticleRenderer* pr = sys->getComponent<ParticleRenderer>();
        if (pr && (!pr->isActiveAndEnabled() || !pr->visible())) continue;
        Look look = lookOf(pr ? pr->peekMaterial(0) : nullptr, *textures, TextureCache::Fallback::SoftDot, Blend::Alpha);
        if (look.blend == Blend::Opaque) look.blend = Blend::Alpha;
        Mat4 toWorld = sys->simulationToWorld();
        glm::mat3 dirToWorld(toWorld);
        ParticleRun run{look.texture, look.blend, pr && pr->renderMode() == ParticleRenderMode::Stretched,
                        pr ? pr->velocityScale() : 0.0f, glm::dot(Vec3(toWorld[3]) - camPos, camFwd),
                        pr ? pr->sortingOrder() : 0, particleScratch.size(), 0};
        for (const Particle& p : sys->particles()) {
            Color c = p.color;
            c = {c.r * look.color.r, c.g * look.color.g, c.b * look.color.b, c.a * look.color.a};
            Vec2 size = billboardSize(p.size);
            if (c.a <= 0 || size.x <= 0 || size.y <= 0) continue;
            Vec3 w = Vec3(toWorld * Vec4(p.position, 1));
            Vec3 v = dirToWorld * p.velocity;
            particleScratch.push_back({{w.x, w.y, w.z, p.rotation}, {c.r, c.g, c.b, c.a}, {v.x, v.y, v.z, 0}, {size.x, size.y}});
        }
        run.count = particleScratch.size() - run.first;
        if (run.count == 0) continue;
        // Alpha-blended particles draw far to near within their system, so smoke layers right.
        if (run.blend == Blend::Alpha && run.count > 1) {
            particleOrder.clear();
            for (std::size_t i = run.first; i < run.first + run.count; ++i) {
                const float* p = particleScratch[i].position;
                particleOrder.push_back({glm::dot(Vec3(p[0], p[1], p[2]) - camPos, camFwd), std::uint32_t(i)});
            }
            std::sort(particleOrder.begin(), particleOrder.end(), [](const auto& a, const auto& b) {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            });
            particleSorted.clear();
            for (const auto& o : particleOrder) particleSorted.push_back(particleScratch[o.second]);
            std::copy(particleSorted.begin(), particleSorted.end(), particleScratch.begin() + std::ptrdiff_t(run.first));
        }
        particleRuns.push_back(run);
    }
}

void ScenePass::Impl::prepareParticles() {
    particleOrdered.clear();
    particleDraws.clear();
    if (particleRuns.empty()) return;
    // Systems draw far to near; neighbours with the same look merge into one instanced draw.
    std::sort(particleRuns.begin(), particleRuns.end(), [](const ParticleRun& a, const ParticleRun& b) {
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.first < b.first;
    });
    auto same = [](const ParticleRun& a, const ParticleRun& b) {
        return a.texture == b.texture && a.blend == b.blend && a.stretched == b.stretched && a.velocityScale == b.velocityScale;
    };
    auto append = [&](const ParticleRun& r) {
        std::size_t at = particleOrdered.size();
        particleOrdered.insert(particleOrdered.end(), particleScratch.begin() + std::ptrdiff_t(r.first),
                               particleScratch.begin() + std::ptrdiff_t(r.first + r.count));
        if (!particleDraws.empty() && same(particleDraws.back().look, r))
            particleDraws.back().count += r.count;
        else
            particleDraws.push_back({r, at, r.count});
    };
    // Additive light does not depend on order: those systems go last, grouped so they batch.
    particleAdditive.clear();
    for (const ParticleRun& r : particleRuns) {
        if (r.blend == Blend::Additive)
            particleAdditive.push_back(r);
        else
            append(r);
    }
    std::sort(particleAdditive.begin(), particleAdditive.end(), [](const ParticleRun& a, const ParticleRun& b) {
        return std::tie(a.texture, a.stretched, a.velocityScale, a.first) < std::tie(b.texture, b.stretched, b.velocityScale, b.first);
    });
    for (const ParticleRun& r : particleAdditive) append(r);
}

void ScenePass::Impl::drawParticles(const Mat4& vp, const CameraView& view, FrameStats& stats) {
    if (particleDraws.empty()) return;
    glUseProgram(particleProgram.id());
    glUniformMatrix4fv(up.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(up.texture, 0);
    Vec3 right = view.rotation * Vec3(1, 0, 0), upv = view.rotation * Vec3(0, 1, 0);
    glUniform3f(up.right, right.x, right.y, right.z);
    glUniform3f(up.up, upv.x, upv.y, upv.z);
    glUniform3f(up.cameraPos, view.position.x, view.position.y, view.position.z);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(particleVao.id());
    glBindBuffer(GL_ARRAY_BUFFER, particleInstances.id());
    for (const ParticleDraw& d : particleDraws) {
        setBlend(d.look.blend);
        glUniform1f(up.stretch, d.look.stretched ? std::max(d.look.velocityScale, 0.0f) : -1.0f);
        glBindTexture(GL_TEXTURE_2D, d.look.texture);
        const std::size_t base = d.first * sizeof(ParticleInstance);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>(base));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>(base + 16));
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>(base + 32));
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance), reinterpret_cast<void*>(base + 48));
        glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, GLsizei(d.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(d.count);
        stats.triangles += 2 * std::int64_t(d.count);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

}  // namespace anvil
