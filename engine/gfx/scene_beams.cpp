// The 3D pass's beam shaders: the particle beam and the line beam read their material's beam
// parameters ("_StartPoint", "_EndPoint", "_Distance", "_Dissolve", "_Scale", "_MainTex" and
// "_Noise" tilings) as uniforms; the line beam samples its "_MainTex" strip for its cross-section. Beam draws
// never merge with other draws, so each has its own.
#include <string>

#include "engine/gfx/internal/scene_pass_impl.h"
#include "engine/gfx/internal/shaders.h"

namespace anvil {

bool ScenePass::Impl::initBeams(std::string* error) {
    const std::string particleFragment = std::string(shaders::kBeamNoise) + shaders::kBeamParticleFragment;
    const std::string lineFragment = std::string(shaders::kBeamNoise) + shaders::kBeamLineFragment;
    const std::string particleVertex = std::string(shaders::kBillboard) + shaders::kBeamParticleVertex;
    beamParticleProgram = gl::buildProgram("beam particles", particleVertex, particleFragment, error);
    beamLineProgram = gl::buildProgram("beam line", shaders::kWorldVertex, lineFragment, error);
    if (!beamParticleProgram || !beamLineProgram) return false;
    auto loc = [](const gl::Program& p, const char* n) { return glGetUniformLocation(p.id(), n); };
    const gl::Program& bp = beamParticleProgram;
    ubp = {loc(bp, "uViewProj"), loc(bp, "uRight"),      loc(bp, "uUp"),       loc(bp, "uCameraPos"),
           loc(bp, "uStretch"),  loc(bp, "uStartPoint"), loc(bp, "uEndPoint"), loc(bp, "uDistance"),
           loc(bp, "uDissolve"), loc(bp, "uScale"),      loc(bp, "uNoise"),    loc(bp, "uTime")};
    const gl::Program& bl = beamLineProgram;
    ubl = {loc(bl, "uViewProj"), loc(bl, "uMain"), loc(bl, "uNoise"),
           loc(bl, "uDissolve"), loc(bl, "uTime"), loc(bl, "uTexture")};
    return true;
}

void ScenePass::Impl::useBeamParticles(const Material& m, const Mat4& vp, const CameraView& view,
                                       float stretch) {
    glUseProgram(beamParticleProgram.id());
    glUniformMatrix4fv(ubp.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    const Vec3 right = view.rotation * Vec3(1, 0, 0), upv = view.rotation * Vec3(0, 1, 0);
    glUniform3f(ubp.right, right.x, right.y, right.z);
    glUniform3f(ubp.up, upv.x, upv.y, upv.z);
    glUniform3f(ubp.cameraPos, view.position.x, view.position.y, view.position.z);
    glUniform1f(ubp.stretch, stretch);
    const Vec4 start = m.getVector("_StartPoint"), end = m.getVector("_EndPoint");
    glUniform3f(ubp.startPoint, start.x, start.y, start.z);
    glUniform3f(ubp.endPoint, end.x, end.y, end.z);
    glUniform1f(ubp.distance, m.getFloat("_Distance", 1));
    glUniform1f(ubp.dissolve, m.getFloat("_Dissolve", 0));
    glUniform1f(ubp.scale, m.getFloat("_Scale", 1));
    const Vec2 noise = m.getTextureScale("_Noise"), offset = m.getTextureOffset("_Noise");
    glUniform4f(ubp.noise, noise.x, noise.y, offset.x, offset.y);
    glUniform1f(ubp.time, beamTime());
}

void ScenePass::Impl::useBeamLine(const Material& m, const Mat4& vp) {
    glUseProgram(beamLineProgram.id());
    glUniformMatrix4fv(ubl.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(ubl.texture, 0);  // the line's "_MainTex", bound by the world-geometry draw
    const Vec2 main = m.getTextureScale("_MainTex"), mainOffset = m.getTextureOffset("_MainTex");
    glUniform4f(ubl.main, main.x, main.y, mainOffset.x, mainOffset.y);
    const Vec2 noise = m.getTextureScale("_Noise"), offset = m.getTextureOffset("_Noise");
    glUniform4f(ubl.noise, noise.x, noise.y, offset.x, offset.y);
    glUniform1f(ubl.dissolve, m.getFloat("_Dissolve", 0));
    glUniform1f(ubl.time, beamTime());
}

}  // namespace anvil
