// GLSL bodies of the 3D pass, written inside the GLSL ES 3.00 subset (gl.h adds the version line
// and default precision), so the same text serves desktop GL 3.3 and a GLES 3 phone build.
#pragma once

namespace anvil::shaders {

// Meshes: per-instance model and normal matrices, colour and parameters (x: dissolve amount).
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec3 aNormal0;
layout(location = 8) in vec3 aNormal1;
layout(location = 9) in vec3 aNormal2;
layout(location = 10) in vec4 aColor;
layout(location = 11) in vec4 aParams;
uniform mat4 uViewProj;
uniform vec4 uTiling;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vUv;
out vec4 vColor;
out vec4 vParams;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(aNormal0, aNormal1, aNormal2) * aNormal;
    vUv = aUv * uTiling.xy + uTiling.zw;
    vColor = aColor;
    vParams = aParams;
    gl_Position = uViewProj * world;
}
)";

// Soft light: wrapped diffuse (no hard terminator on low-poly shapes) over a sky/ground ambient.
inline constexpr const char* kMeshFragment = R"(
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUv;
in vec4 vColor;
in vec4 vParams;
uniform sampler2D uTexture;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform float uLit;
// Point and spot lights: position and range; colour and spot cutoff (-2: point); spot direction.
uniform int uLocalCount;
uniform vec4 uLocalPos[4];
uniform vec4 uLocalColor[4];
uniform vec4 uLocalDir[4];
layout(location = 0) out vec4 outColor;
float hash(vec3 p) {
    return fract(sin(dot(p, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
}
void main() {
    vec4 base = texture(uTexture, vUv) * vColor;
    if (vParams.x > 0.0 && hash(floor(vWorld * 16.0)) < vParams.x) discard;
    vec3 rgb = base.rgb;
    if (uLit > 0.5) {
        vec3 n = normalize(vNormal);
        float wrap = clamp(dot(n, -uLightDir) * 0.5 + 0.5, 0.0, 1.0);
        float diffuse = wrap * wrap;
        float skyward = n.y * 0.5 + 0.5;
        vec3 ambient = uAmbient * mix(0.7, 1.1, skyward);
        vec3 light = ambient + uLightColor * diffuse;
        for (int i = 0; i < 4; ++i) {
            if (i >= uLocalCount) break;
            vec3 toLight = uLocalPos[i].xyz - vWorld;
            float dist = length(toLight);
            vec3 l = toLight / max(dist, 1e-4);
            float fall = clamp(1.0 - dist / uLocalPos[i].w, 0.0, 1.0);
            float spot = 1.0;
            if (uLocalColor[i].w > -1.5) spot = smoothstep(uLocalColor[i].w, uLocalColor[i].w + 0.05, dot(-l, uLocalDir[i].xyz));
            float wrapL = clamp(dot(n, l) * 0.5 + 0.5, 0.0, 1.0);
            light += uLocalColor[i].rgb * (wrapL * wrapL * fall * fall * spot);
        }
        rgb = base.rgb * light;
    }
    outColor = vec4(rgb, base.a);
}
)";

// Quads in world space (sprites, blob shadows): unit corners through a per-instance model matrix.
inline constexpr const char* kQuadVertex = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aModel0;
layout(location = 2) in vec4 aModel1;
layout(location = 3) in vec4 aModel2;
layout(location = 4) in vec4 aModel3;
layout(location = 5) in vec4 aUvRect;
layout(location = 6) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vUv = mix(aUvRect.xy, aUvRect.zw, aCorner);
    vColor = aColor;
    gl_Position = uViewProj * model * vec4(aCorner, 0.0, 1.0);
}
)";

// Particle billboards, the start of both particle vertex shaders: the per-particle inputs and
// billboardOffset(), the corner's offset from the particle's centre: stretched along the velocity
// when uStretch >= 0 and the particle moves faster than minSpeed, else facing the camera, turned
// by `angle` degrees.
inline constexpr const char* kBillboard = R"(
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aPositionRotation;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aVelocity;
layout(location = 4) in vec2 aSize;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec3 uCameraPos;
uniform float uStretch;
out vec2 vUv;
out vec4 vColor;
vec3 billboardOffset(float minSpeed, float angle) {
    vec3 center = aPositionRotation.xyz;
    float speed = length(aVelocity.xyz);
    if (uStretch >= 0.0 && speed > minSpeed) {
        vec3 along = aVelocity.xyz / speed;
        vec3 side = cross(along, uCameraPos - center);
        float sl = length(side);
        side = sl > 1e-5 ? side / sl : uRight;
        return side * aCorner.x * aSize.x + along * aCorner.y * (aSize.y + speed * uStretch);
    }
    float a = radians(angle);
    vec2 c = aCorner * aSize;
    c = vec2(c.x * cos(a) - c.y * sin(a), c.x * sin(a) + c.y * cos(a));
    return uRight * c.x + uUp * c.y;
}
)";

// Particles (after kBillboard): billboards turned by each particle's rotation.
inline constexpr const char* kParticleVertex = R"(
void main() {
    vUv = aCorner + 0.5;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPositionRotation.xyz + billboardOffset(1e-4, aPositionRotation.w), 1.0);
}
)";

// Triangles already in world space (line strips, 3D text glyphs).
inline constexpr const char* kWorldVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

inline constexpr const char* kTexturedFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 c = texture(uTexture, vUv) * vColor;
    if (c.a <= 0.002) discard;
    outColor = c;
}
)";

// Screen-space quads in pixels (the UI pass and the overlay), textured and tinted per vertex.
inline constexpr const char* kScreenQuadVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";
inline constexpr const char* kScreenQuadFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
layout(location = 0) out vec4 outColor;
void main() {
    outColor = texture(uTexture, vUv) * vColor;
}
)";

// Beams (materials whose shader name contains "Beam"). Both draw a bright core across the strip,
// scrolling value noise along it and a dissolve that eats the beam from its start with a glowing
// rim. Parameters come from the material: "_MainTex" and "_Noise" tilings, "_StartPoint",
// "_EndPoint", "_Distance", "_Dissolve", "_Scale".
inline constexpr const char* kBeamNoise = R"(
float beamHash(vec3 p) {
    p = fract(p * 0.3183099 + vec3(0.71, 0.113, 0.419));
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}
float beamNoise(vec3 x) {
    vec3 i = floor(x);
    vec3 f = fract(x);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(mix(beamHash(i), beamHash(i + vec3(1.0, 0.0, 0.0)), f.x),
                   mix(beamHash(i + vec3(0.0, 1.0, 0.0)), beamHash(i + vec3(1.0, 1.0, 0.0)), f.x), f.y),
               mix(mix(beamHash(i + vec3(0.0, 0.0, 1.0)), beamHash(i + vec3(1.0, 0.0, 1.0)), f.x),
                   mix(beamHash(i + vec3(0.0, 1.0, 1.0)), beamHash(i + vec3(1.0, 1.0, 1.0)), f.x), f.y), f.z);
}
)";

// The particle beam (after kBillboard): unturned billboards, with their world position passed on.
inline constexpr const char* kBeamParticleVertex = R"(
out vec3 vWorld;
void main() {
    vUv = aCorner + 0.5;
    vColor = aColor;
    vWorld = aPositionRotation.xyz + billboardOffset(1e-6, 0.0);
    gl_Position = uViewProj * vec4(vWorld, 1.0);
}
)";

inline constexpr const char* kBeamParticleFragment = R"(
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform vec3 uStartPoint;
uniform vec3 uEndPoint;
uniform float uDistance;
uniform float uDissolve;
uniform float uScale;
uniform vec4 uNoise;
uniform float uTime;
layout(location = 0) out vec4 outColor;
void main() {
    vec3 axis = uEndPoint - uStartPoint;
    float len = max(length(axis), 1e-4);
    float t = clamp(dot(vWorld - uStartPoint, axis) / (len * len), 0.0, 1.0);
    float across = abs(vUv.x - 0.5) * 2.0;
    float core = 1.0 - smoothstep(0.1, 1.0, across);
    float along = t * max(uDistance, 1e-3) / max(uScale, 1e-3);
    float n = beamNoise(vec3(along * uNoise.x - uTime * 7.0, across * 3.0 * uNoise.y, uTime * 0.7));
    float ends = smoothstep(0.0, 0.03, t) * (1.0 - smoothstep(0.97, 1.0, t));
    float cut = uDissolve * 0.25;
    float keep = n * 0.7 + (1.0 - t) * 0.3;
    if (cut > 0.0 && keep < cut) discard;
    float rim = cut > 0.0 ? 1.0 - smoothstep(0.0, 0.12, keep - cut) : 0.0;
    vec3 rgb = vColor.rgb * (0.7 + 0.7 * n) + vec3(pow(core, 4.0)) * 0.7 + vec3(1.0, 0.9, 0.7) * rim;
    float a = vColor.a * ends * clamp(core * (1.1 + 0.6 * n) + rim, 0.0, 1.0);
    if (a <= 0.002) discard;
    outColor = vec4(rgb, a);
}
)";

// The line beam: world triangles of the line strip, u along the line (tiled by "_MainTex"),
// v across it; a rainbow runs along the beam under a white core.
inline constexpr const char* kBeamLineFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform vec4 uMain;
uniform vec4 uNoise;
uniform float uDissolve;
uniform float uTime;
layout(location = 0) out vec4 outColor;
vec3 hue(float h) {
    vec3 k = clamp(abs(fract(h + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return k;
}
void main() {
    float v = fract(vUv.y / max(uMain.y, 1e-3));
    float across = abs(v - 0.5) * 2.0;
    float core = 1.0 - smoothstep(0.0, 0.45, across);
    float u = vUv.x / max(uMain.x, 1e-3);
    // The strip texture gives the cross-section (alpha) and streaks that run down the beam.
    vec4 strip = texture(uTexture, vec2(u * 0.5 - uTime * 2.5 + uMain.z, v));
    float n = beamNoise(vec3(u * uNoise.x * 6.0 - uTime * 9.0, across * 2.0 * uNoise.y, uTime));
    vec3 rainbow = hue(u * 0.9 - uTime * 0.6);
    vec3 tint = mix(rainbow, rainbow * vColor.rgb * 1.4, 0.35);
    vec3 rgb = mix(tint * (0.8 + 0.45 * n) * (0.75 + 0.4 * strip.r), vec3(1.0), pow(core, 3.0) * 0.75);
    float a = vColor.a * clamp(strip.a * (1.15 + 0.3 * n), 0.0, 1.0) * (1.0 - clamp(uDissolve, 0.0, 1.0));
    if (a <= 0.002) discard;
    outColor = vec4(rgb, a);
}
)";

}  // namespace anvil::shaders
