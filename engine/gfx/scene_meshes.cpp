// The 3D pass's meshes: visible mesh renderers collected, sorted into instanced batches and drawn.
#include "engine/gfx/internal/scene_pass_impl.h"

namespace anvil {

// Fills the opaque and transparent lists with one item per renderer that survives the tests,
// cheapest first: visibility and layer, an empty mesh, the frustum, then a fully faded look.
// prepareMeshes turns each list into batches, and drawMeshes draws those after the upload.
void ScenePass::Impl::collectMeshes(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd,
                                    const Frustum& frustum) {
    opaque.clear();
    transparent.clear();
    // Meshes outside the view are skipped before any GPU work (a level runs far behind the camera).
    auto add = [&](Renderer& r, const Mesh& mesh, bool deformed, auto&& gpu) {
        Mat4 model = r.transform().localToWorldMatrix();
        // Deformed vertices can leave the mesh's stored bounds, so their sphere is doubled: a half
        // diagonal of 1 at scale 1 tests with radius 2.01 instead of 1.01.
        if (!meshVisible(frustum, mesh, model, deformed ? 2.0f : 1.0f)) return;
        Look look = lookFor(r.peekMaterial(0), TextureCache::Fallback::White, Blend::Opaque);
        // Both blended modes weigh the source colour by its alpha, so a mesh at zero adds nothing.
        if (look.color.a <= 0 && look.blend != Blend::Opaque) return;
        // The geometry comes through a callable so that creating or uploading buffers waits until
        // the mesh is known to be needed.
        GpuMesh* g = gpu();
        if (!g) return;
        // Depth is the distance of the model's origin along the view direction, not to its nearest
        // point. The last value counts both lists, so with 3 opaque and 2 transparent items stored
        // the next gets 5; it is unique and settles sorting ties.
        MeshItem item{g,
                      look,
                      r.sortingOrder(),
                      glm::dot(Vec3(model[3]) - camPos, camFwd),
                      {},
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

// Points attributes 3 to 11 of the bound vertex array at the instance `first`. The mesh's vertex
// array must be bound already. The instanced draw call counts from instance 0, so each batch moves
// the pointers instead.
void ScenePass::Impl::bindMeshInstances(std::size_t first) {
    glBindBuffer(GL_ARRAY_BUFFER, meshInstances.id());
    const std::size_t base = first * sizeof(MeshInstance);
    auto ptr = [&](std::size_t offset) { return reinterpret_cast<void*>(base + offset); };
    // A mat4 attribute takes four locations, one per column of 16 bytes, here 3 to 6. The normal
    // matrix follows in 7 to 9 with 12-byte columns.
    for (int c = 0; c < 4; ++c)
        glVertexAttribPointer(GLuint(3 + c), 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                              ptr(offsetof(MeshInstance, model) + 16 * c));
    for (int c = 0; c < 3; ++c)
        glVertexAttribPointer(GLuint(7 + c), 3, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                              ptr(offsetof(MeshInstance, normal) + 12 * c));
    glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                          ptr(offsetof(MeshInstance, color)));
    glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                          ptr(offsetof(MeshInstance, params)));
}

namespace {
// Holds what must be equal within one draw call. Colour and dissolve are left out because they
// travel per instance, so differently tinted copies still batch.
auto batchKey(const MeshItem& a) {
    return std::tuple(int(a.look.shading), a.mesh, a.look.texture, a.look.tiling.x, a.look.tiling.y,
                      a.look.tiling.z, a.look.tiling.w, int(a.look.blend), a.mirrored);
}
}  // namespace

// Sorts the items, then appends their instances to meshScratch. That buffer is not cleared here:
// the opaque and transparent calls share it, and each batch's first index counts from its start.
void ScenePass::Impl::prepareMeshes(std::vector<MeshItem>& items, bool sortByDepth,
                                    std::vector<MeshBatch>& out) {
    out.clear();
    if (sortByDepth)
        std::sort(items.begin(), items.end(), [](const MeshItem& a, const MeshItem& b) {
            // Queue outranks sorting order, which outranks distance. The final seq comparison
            // keeps equal items in collection order, which std::sort alone does not promise.
            if (a.look.queue != b.look.queue) return a.look.queue < b.look.queue;
            if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
            if (a.depth != b.depth) return a.depth > b.depth;  // far first
            return a.seq < b.seq;
        });
    else
        std::sort(items.begin(), items.end(),
                  [](const MeshItem& a, const MeshItem& b) { return batchKey(a) < batchKey(b); });
    // Only neighbours merge. Keys A, A, B give batches of 2 and 1, while a depth-sorted A, B, A
    // stays three batches, since joining the two A items would break the far-to-near order.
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
    // The arrays are uploaded only when some lights were picked; otherwise the count of 0 sent
    // above stands alone.
    if (localCount > 0) {
        glUniform4fv(um.localPos, localCount, localPos);
        glUniform4fv(um.localColor, localCount, localColor);
        glUniform4fv(um.localDir, localCount, localDir);
    }
    glActiveTexture(GL_TEXTURE0);
    for (const MeshBatch& b : batches) {
        setBlend(b.look.blend);
        // A mirroring transform reverses the winding on screen, so back-face culling would drop
        // the wrong side unless the front face is switched too.
        glFrontFace(b.mirrored ? GL_CCW : GL_CW);
        glUniform1f(um.lit, b.look.shading == Shading::Lit ? 1.0f : 0.0f);
        glUniform4f(um.tiling, b.look.tiling.x, b.look.tiling.y, b.look.tiling.z, b.look.tiling.w);
        glBindTexture(GL_TEXTURE_2D, b.look.texture);
        glBindVertexArray(b.mesh->vao.id());
        bindMeshInstances(b.first);
        glDrawElementsInstanced(GL_TRIANGLES, b.mesh->indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(b.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(b.count);
        // A mesh of 36 indices drawn 10 times adds 12 * 10 = 120 triangles.
        stats.triangles += std::int64_t(b.mesh->indexCount / 3) * std::int64_t(b.count);
    }
    // A blended batch leaves depth writes off and a mirrored one leaves the winding reversed, so
    // both are put back for the next stage.
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);
}

}  // namespace anvil
