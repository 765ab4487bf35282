// Shortcuts for materials, renderers and 3D text.
//
// Material tweens edit the material they are given: a renderer's sharedMaterial() changes every
// renderer that uses it, its material() only that renderer (its own copy). They are tied to the
// material's life and killAll(material.get()) finds them. Renderer tweens go through the
// renderer's colour (its own material copy for mesh renderers; sprites, lines and text keep
// their own colour) and are tied to the renderer's life.
#pragma once

#include <string>

#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"
#include "engine/tween/text_tweens.h"
#include "engine/tween/tweens.h"

namespace anvil::tween {

Tween color(const MaterialPtr& material, Color end, float duration);  // the main colour
Tween color(const MaterialPtr& material, std::string property, Color end, float duration);
Tween fade(const MaterialPtr& material, float alpha, float duration);
Tween floatParam(const MaterialPtr& material, std::string property, float end, float duration);
Tween vectorParam(const MaterialPtr& material, std::string property, Vec4 end, float duration);
Tween textureOffset(const MaterialPtr& material, std::string property, Vec2 end, float duration);
Tween textureScale(const MaterialPtr& material, std::string property, Vec2 end, float duration);

Tween color(Renderer& renderer, Color end, float duration);
Tween fade(Renderer& renderer, float alpha, float duration);

// 3D text: typing from the current text, font size, number counters.
Tween typeText(TextMesh& text, std::string target, float duration, TypingOptions options = {});
Tween fontSize(TextMesh& text, float end, float duration);
Tween counter(TextMesh& text, double from, double to, float duration, NumberFormat format = {});

}  // namespace anvil::tween
