// The 3D pass's particles: live particles of the visible systems, sorted and drawn as billboards.
#include "engine/gfx/internal/scene_pass_impl.h"

namespace anvil {

// Turns each visible system into one ParticleRun, a slice of particleScratch that shares a look.
// Positions and velocities are converted to world space here, so runs from different systems can
// later be joined by prepareParticles.
void ScenePass::Impl::collectParticles(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd) {
    particleScratch.clear();
    particleRuns.clear();
    for (ParticleSystem* sys : world.particleSystems()) {
        if (!sys->isActiveAndEnabled() || sys->particleCount() == 0 || !layerVisible(mask, sys->gameObject()))
            continue;
        // The renderer component is optional. Without one the system draws as alpha-blended soft
        // dots with sorting order 0; a disabled or hidden one suppresses the system.
        const ParticleRenderer* pr = sys->getComponent<ParticleRenderer>();
        if (pr && (!pr->isActiveAndEnabled() || !pr->visible())) continue;
        Look look =
            lookFor(pr ? pr->peekMaterial(0) : nullptr, TextureCache::Fallback::SoftDot, Blend::Alpha);
        if (look.blend == Blend::Opaque) look.blend = Blend::Alpha;
        Mat4 toWorld = sys->simulationToWorld();
        // Taking the 3x3 part drops the translation, so velocities are rotated and scaled but not
        // shifted.
        glm::mat3 dirToWorld(toWorld);
        // The run starts at the current end of particleScratch. Its count stays 0 until the loop
        // has shown how many particles were kept.
        ParticleRun run{look.texture,
                        look.blend,
                        pr && pr->renderMode() == ParticleRenderMode::Stretched,
                        pr ? pr->velocityScale() : 0.0f,
                        glm::dot(Vec3(toWorld[3]) - camPos, camFwd),
                        pr ? pr->sortingOrder() : 0,
                        particleScratch.size(),
                        0,
                        look.beam};
        for (const Particle& p : sys->particles()) {
            Color c = p.color;
            c = {c.r * look.color.r, c.g * look.color.g, c.b * look.color.b, c.a * look.color.a};
            Vec2 size = billboardSize(p.size);
            // Invisible particles are left out, so the count of a run can be smaller than the
            // system's particle count.
            if (c.a <= 0 || size.x <= 0 || size.y <= 0) continue;
            Vec3 w = Vec3(toWorld * Vec4(p.position, 1));
            Vec3 v = dirToWorld * p.velocity;
            // The rotation rides in the w of the position. The order of these groups must match
            // the byte offsets 0, 16, 32 and 48 set in drawParticles.
            particleScratch.push_back(
                {{w.x, w.y, w.z, p.rotation}, {c.r, c.g, c.b, c.a}, {v.x, v.y, v.z, 0}, {size.x, size.y}});
        }
        // If the buffer held 100 entries before this system and holds 140 now, the run has 40. A
        // run of 0 added nothing, so dropping it leaves no gap.
        run.count = particleScratch.size() - run.first;
        if (run.count == 0) continue;
        // Alpha-blended particles draw far to near within their system, so smoke layers right.
        if (run.blend == Blend::Alpha && run.count > 1) {
            // Sorts small pairs of depth and index rather than whole instances, gathers the
            // instances in that order in particleSorted, then copies them back over the same
            // slice. The detour is needed because writing straight into the slice would overwrite
            // entries still to be read.
            particleOrder.clear();
            for (std::size_t i = run.first; i < run.first + run.count; ++i) {
                const float* p = particleScratch[i].position;
                particleOrder.push_back(
                    {glm::dot(Vec3(p[0], p[1], p[2]) - camPos, camFwd), std::uint32_t(i)});
            }
            // Equal depths fall back to the index, so coplanar particles keep their emission order
            // instead of swapping.
            std::sort(particleOrder.begin(), particleOrder.end(), [](const auto& a, const auto& b) {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            });
            particleSorted.clear();
            for (const auto& o : particleOrder) particleSorted.push_back(particleScratch[o.second]);
            std::copy(particleSorted.begin(), particleSorted.end(),
                      particleScratch.begin() + std::ptrdiff_t(run.first));
        }
        particleRuns.push_back(run);
    }
}

// Copies the runs into particleOrdered in drawing order and builds particleDraws over that copy.
// Must run after collectParticles and before the particle upload in drawCamera.
void ScenePass::Impl::prepareParticles() {
    // Cleared before the early return, so a camera that sees no particles does not repeat the
    // draws of the previous one.
    particleOrdered.clear();
    particleDraws.clear();
    if (particleRuns.empty()) return;
    // Systems draw far to near; neighbours with the same look merge into one instanced draw.
    std::sort(particleRuns.begin(), particleRuns.end(), [](const ParticleRun& a, const ParticleRun& b) {
        // The sorting order outranks distance. `first` differs between runs because each holds at
        // least one particle, so it settles any tie.
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.first < b.first;
    });
    // These values are set once per draw, so they must agree before runs can join. Beam looks
    // compare by material pointer: two runs of the same beam material may merge, two materials may
    // not.
    auto same = [](const ParticleRun& a, const ParticleRun& b) {
        return a.texture == b.texture && a.blend == b.blend && a.stretched == b.stretched &&
               a.velocityScale == b.velocityScale && a.beam == b.beam;
    };
    // Since instances are appended at the end, extending the last draw's count is enough to merge.
    // Runs of 40 and 25 with the same look become one draw of 65.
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
    // Sorting order and depth are left out here on purpose of grouping: equal textures end up side
    // by side, and `first` keeps the result repeatable.
    std::sort(particleAdditive.begin(), particleAdditive.end(),
              [](const ParticleRun& a, const ParticleRun& b) {
                  return std::tie(a.texture, a.stretched, a.velocityScale, a.first) <
                         std::tie(b.texture, b.stretched, b.velocityScale, b.first);
              });
    for (const ParticleRun& r : particleAdditive) append(r);
}

// Reads the instance buffer filled from particleOrdered, so the upload has to come first. The
// draws go out in the order prepareParticles chose.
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
    // glVertexAttribPointer records whichever buffer is bound at the time of the call, so this
    // binding has to hold throughout the loop.
    glBindBuffer(GL_ARRAY_BUFFER, particleInstances.id());
    bool beamBound = false;
    for (const ParticleDraw& d : particleDraws) {
        setBlend(d.look.blend);
        // A value of -1 marks a plain billboard. Stretched systems are clamped to 0 or more so
        // they cannot be mistaken for one: a velocity scale of -0.5 gives 0.
        const float stretch = d.look.stretched ? std::max(d.look.velocityScale, 0.0f) : -1.0f;
        if (d.look.beam) {
            useBeamParticles(*d.look.beam, vp, view, stretch);
            beamBound = true;
        } else if (beamBound) {
            // Uniform values stay with their program, so returning from a beam draw needs no
            // second upload of the matrix and camera axes.
            glUseProgram(particleProgram.id());
            beamBound = false;
        }
        glUniform1f(up.stretch, stretch);
        glBindTexture(GL_TEXTURE_2D, d.look.texture);
        // As with meshes, the draw counts from instance 0, so the byte offset of the first
        // instance goes into the pointers.
        const std::size_t base = d.first * sizeof(ParticleInstance);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                              reinterpret_cast<void*>(base));
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                              reinterpret_cast<void*>(base + 16));
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                              reinterpret_cast<void*>(base + 32));
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                              reinterpret_cast<void*>(base + 48));
        // Four corners as a fan make two triangles per particle, which is what the statistics
        // below count.
        glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, GLsizei(d.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(d.count);
        stats.triangles += 2 * std::int64_t(d.count);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

}  // namespace anvil
