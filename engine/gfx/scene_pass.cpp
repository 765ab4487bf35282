// The 3D pass of the GL backend. Each frame: collect what every camera sees into flat item lists,
// sort them into batches (same mesh, texture and blend → one instanced draw), upload all instance
// data in one go, then draw.
#include "engine/gfx/internal/scene_pass_impl.h"

namespace anvil {

namespace scene_detail {

// Only the characters of `s` are lowered, so `word` must be given in lower case: "additive" is
// found in "Particles/Additive", while "Additive" would never match. The cast is needed because
// tolower is undefined for negative char values.
bool contains(const std::string& s, std::string_view word) {
    auto it = std::search(s.begin(), s.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != s.end();
}

// Reduces a material to the values the batching and drawing code needs. Shading and blending are
// chosen from words in the shader's name, then from the material's own settings. Without a
// material, the default blend and the fallback texture are used.
Look lookOf(const Material* m, TextureCache& textures, TextureCache::Fallback fallback, Blend defaultBlend) {
    Look l;
    l.blend = defaultBlend;
    if (!m) {
        l.texture = textures.fallback(fallback);
        return l;
    }
    l.color = m->color();
    const std::string& shader = m->shader();
    if (contains(shader, "unlit") || contains(shader, "particle") || contains(shader, "sprite"))
        l.shading = Shading::Unlit;
    // Additive wins over the transparency tests. Otherwise a transparent flag, a queue from 3000
    // up or a visibly reduced alpha selects alpha blending, so a material at alpha 0.5 blends even
    // in a lower queue. If none applies, the caller's default stays.
    if (contains(shader, "additive"))
        l.blend = Blend::Additive;
    else if (m->transparent() || m->renderQueue() >= 3000 || l.color.a < 0.999f)
        l.blend = Blend::Alpha;
    // Without a texture slot the surface is plain; a slot whose image is missing keeps the
    // fallback's pattern so tiling and scrolling still show.
    l.texture = m->hasTexture("_MainTex") ? textures.get(m->getTexture("_MainTex"), fallback)
                                          : textures.fallback(fallback == TextureCache::Fallback::SoftDot
                                                                  ? fallback
                                                                  : TextureCache::Fallback::White);
    Vec2 s = m->getTextureScale("_MainTex"), o = m->getTextureOffset("_MainTex");
    l.tiling = {s.x, s.y, o.x, o.y};
    l.dissolve = m->getFloat("_Dissolve", 0);
    // Kept as a plain pointer, since the beam parameters are read from the material when drawing.
    // The material must therefore stay alive until the draw is done.
    if (contains(shader, "beam")) l.beam = m;
    l.queue = m->renderQueue();
    return l;
}

// Sets blending and depth writes together. Blended surfaces still test depth but do not write it,
// so they cannot hide what is drawn behind them later. Callers must turn the depth mask back on
// when finished.
void setBlend(Blend b) {
    switch (b) {
        case Blend::Opaque:
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            break;
        case Blend::Alpha:
            glEnable(GL_BLEND);
            // Alpha has its own factors so that the target's alpha builds up as coverage: 0.5 over
            // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case Blend::Additive:
            glEnable(GL_BLEND);
            // Adds the colour weighted by source alpha and leaves the target's alpha as it was.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            glDepthMask(GL_FALSE);
            break;
    }
}

// The six planes of a view-projection (GL clip space), for sphere tests: inside when
// dot(plane.xyz, p) + plane.w >= -radius for all six.

// World bounding sphere of a mesh under `model`; `slack` widens it (deformed meshes move out).
bool meshVisible(const Frustum& f, const Mesh& mesh, const Mat4& model, float slack) {
    Vec3 lo = mesh.boundsMin(), hi = mesh.boundsMax();
    Vec3 center = Vec3(model * Vec4((lo + hi) * 0.5f, 1));
    // The lengths of the first three columns are the scales along the axes. The largest is used
    // because a sphere has only one radius.
    float scale =
        std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
    // For bounds from -1 to 1 on each axis, half the diagonal is about 1.73; at scale 2 and slack
    // 1 the radius is about 3.47. The added 0.01 keeps it above zero for a mesh scaled to nothing.
    float radius = glm::length(hi - lo) * 0.5f * scale * slack + 0.01f;
    return f.sees(center, radius);
}

// Returns whether the model mirrors (negative determinant), which flips the triangles' winding.
bool fillMesh(MeshInstance& out, const Mat4& model, Color c, float dissolve) {
    std::memcpy(out.model, glm::value_ptr(model), sizeof out.model);
    // Normals go through the cofactor matrix (the inverse transpose times the determinant): it
    // stays finite when a scale passes through zero (pop-in tweens), and the shader normalises.
    glm::mat3 m(model);
    float det = glm::determinant(m);
    glm::mat3 n(glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1]));
    // The cofactor matrix carries the sign of the determinant, so a mirror would turn normals
    // inward. With scale (-1, 1, 1) the columns come out as (1, 0, 0), (0, -1, 0), (0, 0, -1);
    // negated, they flip x only, as the geometry does.
    if (det < 0) n = -n;
    std::memcpy(out.normal, glm::value_ptr(n), sizeof out.normal);
    out.color[0] = c.r, out.color[1] = c.g, out.color[2] = c.b, out.color[3] = c.a;
    out.params[0] = dissolve, out.params[1] = out.params[2] = out.params[3] = 0;
    return det < 0;
}

}  // namespace scene_detail

ScenePass::ScenePass() : impl_(std::make_unique<Impl>()) {}
ScenePass::~ScenePass() = default;

// The texture cache is kept by pointer, so it must outlive the pass. It is stored before the rest
// is set up. A current GL context is needed, because shaders and buffers are created here.
bool ScenePass::init(TextureCache& textures, const std::string& assetRoot, std::string* error) {
    impl_->textures = &textures;
    impl_->fonts.init(assetRoot);
    return impl_->init(error);
}

std::size_t ScenePass::cachedMeshCount() const {
    return impl_->meshes.size() + impl_->deformed.size();
}

// Caches lookOf per material, so shader names are searched again only after the material's version
// changes. Calls without a material skip the cache, having no id to key on.
Look ScenePass::Impl::lookFor(const Material* m, TextureCache::Fallback fallback, Blend defaultBlend) {
    if (!m) return lookOf(nullptr, *textures, fallback, defaultBlend);
    // The id moves up four bits to make room for the two enums: id 5 covers keys 80 to 95. The
    // fallback sits in bits 2 and 3 and the blend in bits 0 and 1, so neither enum may reach 4
    // without widening the shift.
    const std::uint64_t key = (m->id() << 4) | (std::uint64_t(fallback) << 2) | std::uint64_t(defaultBlend);
    CachedLook& c = looks[key];
    if (c.version != m->version()) {
        c.look = lookOf(m, *textures, fallback, defaultBlend);
        c.version = m->version();
    }
    // Stamped on hits as well as misses, because collectGarbage judges by the last use.
    c.frameUsed = frame;
    return c.look;
}

// Trims the three caches by different rules. Adding to the stored frame, rather than subtracting
// from the current one, avoids unsigned wraparound in the first frames. A look last used in frame
// 100 survives frame 220 and may go from 221.
void ScenePass::collectGarbage() {
    // Looks of materials nobody drew with lately (most are gone) are dropped.
    std::erase_if(impl_->looks, [&](const auto& e) { return e.second.frameUsed + 120 < impl_->frame; });
    // Shared meshes go only when their owner is gone, so one that is merely out of view is not
    // uploaded again on its return.
    std::erase_if(impl_->meshes, [](const auto& e) { return e.second->owner.expired(); });
    // Deformed copies belong to a single renderer and are dropped sooner, once more than two
    // frames have passed without use.
    std::erase_if(impl_->deformed, [&](const auto& e) {
        return e.second->owner.expired() || e.second->frameUsed + 2 < impl_->frame;
    });
}

// Builds the programs first and stops if any failed, then creates the streaming buffers and the
// vertex arrays. The vertex arrays for quads and particles get only their corner data here; the
// instance pointers depend on the batch and are set when drawing.
bool ScenePass::Impl::init(std::string* error) {
    meshProgram = gl::buildProgram("mesh", shaders::kMeshVertex, shaders::kMeshFragment, error);
    quadProgram = gl::buildProgram("quad", shaders::kQuadVertex, shaders::kTexturedFragment, error);
    particleProgram =
        gl::buildProgram("particle", std::string(shaders::kBillboard) + shaders::kParticleVertex,
                         shaders::kTexturedFragment, error);
    worldProgram =
        gl::buildProgram("world triangles", shaders::kWorldVertex, shaders::kTexturedFragment, error);
    if (!meshProgram || !quadProgram || !particleProgram || !worldProgram || !initBeams(error)) return false;
    auto loc = [](const gl::Program& p, const char* n) { return glGetUniformLocation(p.id(), n); };
    // Matched by position to the fields of um; the order has to follow the struct.
    um = {loc(meshProgram, "uViewProj"),   loc(meshProgram, "uTexture"),    loc(meshProgram, "uLightDir"),
          loc(meshProgram, "uLightColor"), loc(meshProgram, "uAmbient"),    loc(meshProgram, "uLit"),
          loc(meshProgram, "uTiling"),     loc(meshProgram, "uLocalCount"), loc(meshProgram, "uLocalPos"),
          loc(meshProgram, "uLocalColor"), loc(meshProgram, "uLocalDir")};
    uq = {loc(quadProgram, "uViewProj"), loc(quadProgram, "uTexture")};
    uw = {loc(worldProgram, "uViewProj"), loc(worldProgram, "uTexture")};
    up = {loc(particleProgram, "uViewProj"),  loc(particleProgram, "uTexture"),
          loc(particleProgram, "uRight"),     loc(particleProgram, "uUp"),
          loc(particleProgram, "uCameraPos"), loc(particleProgram, "uStretch")};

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
    // A divisor of 1 advances these attributes once per instance, while attribute 0 steps through
    // the corners.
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
    // Attributes 1 to 4 are the ones drawParticles points at the instance buffer before each draw.
    for (int k = 0; k < 4; ++k) {
        glEnableVertexAttribArray(GLuint(1 + k));
        glVertexAttribDivisor(GLuint(1 + k), 1);
    }

    // World triangles (lines, 3D text).
    worldVao = gl::makeVertexArray();
    // No divisor here: these triangles are not instanced, so the three attributes advance per
    // vertex.
    glBindVertexArray(worldVao.id());
    for (int k = 0; k < 3; ++k) glEnableVertexAttribArray(GLuint(k));
    glBindVertexArray(0);
    return true;
}

namespace {
// Records the vertex layout once, before any data exists, which works because a vertex array
// stores the buffer's name and not its contents. uploadGeometry can refill the buffers later
// without touching the layout.
void setupMeshVao(GpuMesh& g) {
    g.vao = gl::makeVertexArray();
    g.vbo = gl::makeBuffer();
    g.ebo = gl::makeBuffer();
    glBindVertexArray(g.vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo.id());
    glEnableVertexAttribArray(0);
    // A vertex is 8 floats, 32 bytes: position at 0, normal at 12, texture coordinate at 24.
    // uploadGeometry must write the same arrangement.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    // The index buffer binding is part of the vertex array, so this must happen while it is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo.id());
    // Attributes 3 to 11 are the per-instance ones; bindMeshInstances supplies their pointers
    // before each draw.
    for (int k = 3; k <= 11; ++k) {
        glEnableVertexAttribArray(GLuint(k));
        glVertexAttribDivisor(GLuint(k), 1);
    }
    glBindVertexArray(0);
}

// Interleaves positions, normals and texture coordinates into the vertex buffer. Passing positions
// or normals replaces the mesh's own, which is how deformed copies are made; null keeps the
// mesh's. The buffer is reallocated, so the vertex count may change between calls.
void uploadGeometry(GpuMesh& g, const Mesh& m, const std::vector<Vec3>* positions,
                    const std::vector<Vec3>* normals, GLenum usage, bool indices) {
    const auto& p = positions ? *positions : m.positions();
    const auto& n = normals && !normals->empty() ? *normals : m.normals();
    const auto& uv = m.uvs();
    std::vector<float> data(p.size() * 8);
    for (std::size_t i = 0; i < p.size(); ++i) {
        float* d = &data[i * 8];
        d[0] = p[i].x, d[1] = p[i].y, d[2] = p[i].z;
        // Normals and texture coordinates may be shorter than the positions; missing entries
        // become an upward normal and (0, 0).
        Vec3 nn = i < n.size() ? n[i] : Vec3(0, 1, 0);
        d[3] = nn.x, d[4] = nn.y, d[5] = nn.z;
        Vec2 t = i < uv.size() ? uv[i] : Vec2(0.0f);
        d[6] = t.x, d[7] = t.y;
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo.id());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), usage);
    // Binding the index buffer changes whichever vertex array is current, so the mesh's own is
    // bound for the upload and released afterwards.
    if (indices) {
        glBindVertexArray(g.vao.id());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo.id());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices().size() * sizeof(std::uint32_t)),
                     m.indices().data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.indexCount = GLsizei(m.indices().size());
    }
}
}  // namespace

// Returns the cached GPU copy, creating or refreshing it as needed, or null for a missing or empty
// mesh. The cache owns the result. Callers may hold the pointer for the frame, because entries are
// erased only after every camera has drawn.
GpuMesh* ScenePass::Impl::gpuMesh(const MeshPtr& mesh) {
    if (!mesh || mesh->indices().empty()) return nullptr;
    auto& slot = meshes[mesh.get()];
    if (slot && slot->owner.expired()) slot.reset();  // the address was reused by a new mesh
    if (!slot) {
        slot = std::make_unique<GpuMesh>();
        setupMeshVao(*slot);
        // The owner can expire, so the cache does not keep the mesh alive; it only notices when it
        // has gone.
        slot->owner = std::static_pointer_cast<const void>(mesh);
        slot->source = mesh.get();
    }
    // An edited mesh reuses its buffers and uploads again only when its version has moved.
    if (slot->version != mesh->version()) {
        uploadGeometry(*slot, *mesh, nullptr, nullptr, GL_STATIC_DRAW, true);
        slot->version = mesh->version();
    }
    slot->frameUsed = frame;
    return slot.get();
}

// Keyed by renderer rather than mesh, since two renderers can deform one mesh differently. The
// copy is rebuilt from scratch if the renderer has gone or now shows another mesh.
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
    // Deform version 2 with mesh version 3 gives 2 * 1000003 + 3 = 2000009. Two pairs cannot
    // collide while mesh versions stay below 1000003.
    if (slot->version != v) {
        uploadGeometry(*slot, *mesh, &r.deformedPositions(), &r.deformedNormals(), GL_DYNAMIC_DRAW, true);
        slot->version = v;
    }
    slot->frameUsed = frame;
    return slot.get();
}

// Chooses the most intense directional light; on a tie the earlier one in the list stays. draw
// calls it once per frame, as the result does not depend on the camera.
void ScenePass::Impl::pickLight(RenderWorld& world) {
    const Light* best = nullptr;
    for (const Light* l : world.lights())
        if (l->type() == LightType::Directional && (!best || l->intensity() > best->intensity())) best = l;
    if (best) {
        lightDir = glm::normalize(best->direction());
        Color c = best->color();
        // Intensity is folded into the light's colour, while the ambient colour is passed on
        // unscaled.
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

// Fills the packed arrays that drawMeshes uploads. It runs for each camera, because which lights
// are kept depends on the camera's position.
void ScenePass::Impl::pickLocalLights(RenderWorld& world, Vec3 camPos) {
    localCandidates.clear();
    for (const Light* l : world.lights()) {
        if (l->type() == LightType::Directional || l->intensity() <= 0 || l->range() <= 0) continue;
        // Distance to the edge of the light's reach, not to the light: 10 away with range 4 gives
        // 6, and a camera inside the range gets a negative value and sorts early.
        float d = glm::length(l->transform().position() - camPos) - l->range();
        localCandidates.push_back({d, l});
    }
    // The lights reaching nearest the camera win when there are more than the shader takes.
    std::sort(localCandidates.begin(), localCandidates.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    // Limits the count to what the arrays hold; the remaining candidates are ignored for this
    // camera.
    localCount = int(std::min<std::size_t>(localCandidates.size(), kMaxLocalLights));
    for (int i = 0; i < localCount; ++i) {
        const Light& l = *localCandidates[std::size_t(i)].second;
        Vec3 p = l.transform().position(), d = glm::normalize(l.direction());
        Color c = l.color();
        // The cutoff is the cosine of half the cone: a 60 degree spot gives cos 30, about 0.866.
        // Other lights get -2, which is below any cosine, so no direction can fall outside it.
        float cutoff = l.type() == LightType::Spot ? std::cos(l.spotAngle() * 0.5f * math::kDeg2Rad) : -2.0f;
        const float pos[4] = {p.x, p.y, p.z, l.range()},
                    col[4] = {c.r * l.intensity(), c.g * l.intensity(), c.b * l.intensity(), cutoff},
                    dir[4] = {d.x, d.y, d.z, 0};
        // Each light takes four floats in each array, so light 2 starts at index 8.
        std::memcpy(&localPos[4 * i], pos, sizeof pos);
        std::memcpy(&localColor[4 * i], col, sizeof col);
        std::memcpy(&localDir[4 * i], dir, sizeof dir);
    }
}

// Draws the active cameras in order of depth, lower first, so later ones land on top. Returns
// false without drawing anything when no camera is active.
bool ScenePass::draw(RenderWorld& world, int width, int height, const SkyDrawer& sky, FrameStats& stats) {
    Impl& I = *impl_;
    // Advanced before anything else, because the caches stamp their entries with this number.
    ++I.frame;
    std::vector<Camera*>& cams = I.cameraOrder;
    // Works on a copy, so filtering and sorting leave the world's own list alone.
    cams.assign(world.cameras().begin(), world.cameras().end());
    std::erase_if(cams, [](Camera* c) { return !c->isActiveAndEnabled(); });
    if (cams.empty()) return false;
    // A handful of cameras: insertion sort keeps equal depths in list order without allocating.
    for (std::size_t i = 1; i < cams.size(); ++i)
        for (std::size_t j = i; j > 0 && cams[j]->depth() < cams[j - 1]->depth(); --j)
            std::swap(cams[j], cams[j - 1]);
    I.pickLight(world);
    for (Camera* cam : cams) {
        switch (cam->clearFlags()) {
            case CameraClear::SolidColor:
                sky(cam->clearColor());
                // glClear obeys the depth mask, so writes are switched on first or the clear would
                // do nothing.
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClear::DepthOnly:
                // Keeps the colours of earlier cameras but forgets their depth, so this camera's
                // view is laid over theirs.
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClear::Nothing:
                break;
        }
        I.drawCamera(world, *cam, width, height, stats);
    }
    // Done after the last camera, since the batches point into the mesh cache while drawing.
    if (I.frame % 120 == 0) collectGarbage();
    return true;
}

// Runs one camera in three phases: collect and batch on the CPU, upload four streams, draw. The
// upload must follow all collecting, because batches hold indices into the finished scratch
// buffers.
void ScenePass::Impl::drawCamera(RenderWorld& world, Camera& cam, int w, int h, FrameStats& stats) {
    CameraView view = cam.view();
    view.screenSize = Vec2(float(w), float(h));
    const Mat4 vp = view.viewProjection();
    const Vec3 camPos = view.position;
    // The view looks along +z, so larger depth values computed with this vector mean farther away.
    const Vec3 camFwd = view.rotation * Vec3(0, 0, 1);
    const std::uint32_t mask = cam.cullingMask();
    pickLocalLights(world, camPos);

    // Set again for each camera, because the end of this method leaves culling disabled.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Primitives wind with cross(b - a, c - a) outward; in this left-handed view that is clockwise on screen.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    // Collect and sort everything this camera sees, upload each stream once, then draw.
    const auto buildStart = std::chrono::steady_clock::now();
    // The scratch buffers are shared by several stages that append to them, so they are emptied
    // here, once per camera, and not by the stages.
    meshScratch.clear();
    quadScratch.clear();
    worldScratch.clear();
    worldRuns.clear();
    collectMeshes(world, mask, camPos, camFwd, Frustum(vp));
    // Opaque meshes are sorted for batching alone, as the depth buffer sorts out overlaps.
    // Transparent ones must go by depth.
    prepareMeshes(opaque, false, opaqueBatches);
    prepareMeshes(transparent, true, transparentBatches);
    // Shadows and sprites take turns with one `quads` list. Each prepareQuads call has to come
    // before the list is emptied for the next user.
    quads.clear();
    collectShadows(world, mask, camPos, camFwd);
    prepareQuads(shadowBatches);
    quads.clear();
    collectSprites(world, mask, camPos, camFwd);
    prepareQuads(spriteBatches);
    collectTexts(world, mask);
    collectLines(world, mask, camPos);
    collectParticles(world, mask, camPos, camFwd);
    prepareParticles();
    // Added up over the cameras of a frame; covers collecting and sorting, not the uploads or draw
    // calls.
    stats.buildMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - buildStart).count();
    meshInstances.upload(meshScratch.data(), meshScratch.size() * sizeof(MeshInstance));
    quadInstances.upload(quadScratch.data(), quadScratch.size() * sizeof(QuadInstance));
    worldVertices.upload(worldScratch.data(), worldScratch.size() * sizeof(WorldVertex));
    particleInstances.upload(particleOrdered.data(), particleOrdered.size() * sizeof(ParticleInstance));

    // Opaque meshes go first so that their depth hides the blended stages behind them.
    drawMeshes(opaqueBatches, vp, stats);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Shadows lie on the surfaces below them; the negative offset pulls them slightly towards the
    // camera so the two do not flicker against each other.
    glPolygonOffset(-1, -1);
    drawQuads(shadowBatches, vp, stats);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Culling returns for the transparent meshes and goes off again for sprites, lines, text and
    // particles, which are flat and may face either way.
    glEnable(GL_CULL_FACE);
    drawMeshes(transparentBatches, vp, stats);
    glDisable(GL_CULL_FACE);
    drawQuads(spriteBatches, vp, stats);
    drawWorld(vp, stats);
    drawParticles(vp, view, stats);

    // Leaves depth writes on and blending off, so neither the next camera nor code running after
    // the pass inherits the last batch's state.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
}

}  // namespace anvil
