// The 3D pass's quads and world geometry: sprites, blob shadows, 3D text and lines.
#include "engine/gfx/internal/scene_pass_impl.h"

namespace anvil {

// Gathers a 3D view's flat geometry and issues its GL draws along two routes. Shadows and sprites
// become QuadItems in quads; prepareQuads sorts them, copies their instance data to quadScratch
// and lists batches, which drawQuads draws as instanced fans. Texts and lines become world-space
// triangles in worldScratch with ranges in worldRuns, which drawWorld draws. The draw steps only
// index into quadInstances and worldVertices, so the scratch data must be in those buffers before
// they run.
void ScenePass::Impl::collectShadows(RenderWorld& world, std::uint32_t mask, Vec3 camPos, Vec3 camFwd) {
    GLuint dot = textures->fallback(TextureCache::Fallback::SoftDot);
    for (BlobShadow* s : world.blobShadows()) {
        if (!s->inWorld() || s->radius() <= 0 || s->opacity() <= 0) continue;
        // A shadow belongs to its object's layer, like the object's meshes: a camera that does not
        // see the object does not see its shadow either.
        if (!layerVisible(mask, s->gameObject())) continue;
        Vec3 p = s->transform().position();
        // An object below its ground height counts as height 0, so its shadow stays at full
        // strength.
        float height = std::max(0.0f, p.y - s->groundHeight());
        // The fade falls linearly from 1 on the ground to 0 at fadeHeight, and shrinks the radius
        // as well as the opacity. With fadeHeight 4 and height 1, fade is 0.75, the radius is
        // scaled by 0.6 + 0.4 * 0.75 = 0.9 and the opacity by 0.75.
        float fade = 1 - std::min(1.0f, height / s->fadeHeight());
        if (fade <= 0) continue;
        float r = s->radius() * (0.6f + 0.4f * fade);
        // Queue and sorting order are both 0, so shadows sort among sprites with those values by
        // depth. The depth is that of the object's position, not of the point on the ground. The
        // last field is the item's index when appended, which settles ties in prepareQuads.
        QuadItem q{dot, Blend::Alpha, 0, 0, glm::dot(p - camPos, camFwd), {}, std::uint32_t(quads.size())};
        // The unit quad's x and y run along world X and Z, centred under the object.
        Mat4 m(0.0f);
        // GLM matrices are column-major: m[0] and m[1] are the world directions of the quad's x
        // and y, m[3] is the corner where both are 0. With r = 0.5 and p.x = 3 the quad covers x
        // from 2.5 to 3.5.
        m[0] = Vec4(2 * r, 0, 0, 0);
        m[1] = Vec4(0, 0, 2 * r, 0);
        m[2] = Vec4(0, 1, 0, 0);
        // The small lift keeps the shadow from being coplanar with a floor at groundHeight, where
        // the two would flicker through each other.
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
        // The material supplies tint, blend and queue; the texture comes from the atlas instead.
        Look look = lookFor(r->peekMaterial(0), TextureCache::Fallback::White, Blend::Alpha);
        Color c = r->color();
        c = {c.r * look.color.r, c.g * look.color.g, c.b * look.color.b, c.a * look.color.a};
        // Tested after the multiplication, so zero alpha in either the sprite's colour or the
        // material's drops the sprite.
        if (c.a <= 0) continue;
        GLuint texture = textures->get(atlas->texture());
        Vec2 size = SpriteAtlas::worldSize(*sprite);
        // Read from right to left: the unit quad is scaled to the sprite's size, shifted so that
        // the pivot lands on the origin, then placed by the object's transform. A 2 by 1 sprite
        // with pivot (0.5, 0.5) spans -1 to 1 and -0.5 to 0.5 in local space.
        Mat4 model =
            r->transform().localToWorldMatrix() *
            glm::translate(Mat4(1.0f), Vec3(-sprite->pivot.x * size.x, -sprite->pivot.y * size.y, 0)) *
            glm::scale(Mat4(1.0f), Vec3(size.x, size.y, 1));
        Vec4 uv = atlas->uvRect(*sprite);
        // Flipping swaps the texture edges and leaves the geometry alone, so the sprite mirrors
        // inside the same rectangle and does not swing around its pivot.
        if (r->flipX()) std::swap(uv.x, uv.z);
        if (r->flipY()) std::swap(uv.y, uv.w);
        // Every blend other than Additive becomes Alpha, so sprites never draw as opaque. The
        // depth is taken at model[3], the quad's (0, 0) corner after the pivot shift.
        QuadItem q{texture,
                   look.blend == Blend::Additive ? Blend::Additive : Blend::Alpha,
                   look.queue,
                   r->sortingOrder(),
                   glm::dot(Vec3(model[3]) - camPos, camFwd),
                   {},
                   std::uint32_t(quads.size())};
        std::memcpy(q.instance.model, glm::value_ptr(model), sizeof q.instance.model);
        const float uvr[4] = {uv.x, uv.y, uv.z, uv.w};
        std::memcpy(q.instance.uvRect, uvr, sizeof uvr);
        const float col[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(q.instance.color, col, sizeof col);
        quads.push_back(q);
    }
}

// Each batch stores an offset into quadScratch, not into quads. quadScratch is appended to and not
// cleared here, so offsets stay right when it already holds instances from an earlier call.
void ScenePass::Impl::prepareQuads(std::vector<QuadBatch>& out) {
    out.clear();
    // Queue decides first, then sorting order, then depth with the farthest first, as blending
    // needs. std::sort is not stable, so seq is what keeps equal items in the order they were
    // collected from frame to frame.
    std::sort(quads.begin(), quads.end(), [](const QuadItem& a, const QuadItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.seq < b.seq;
    });
    for (std::size_t i = 0; i < quads.size();) {
        std::size_t j = i + 1;
        // Only neighbours are merged, because joining items across a different one would change
        // the blending order. Textures A, A, B, A with one blend give three batches of 2, 1 and 1
        // instances.
        while (j < quads.size() && quads[j].texture == quads[i].texture && quads[j].blend == quads[i].blend)
            ++j;
        // The offset has to be read before the loop below appends this batch's instances.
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
    // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER, so this bind
    // must come before the pointer calls in the loop.
    glBindBuffer(GL_ARRAY_BUFFER, quadInstances.id());
    for (const QuadBatch& b : batches) {
        setBlend(b.blend);
        glBindTexture(GL_TEXTURE_2D, b.texture);
        // The instance attributes are pointed at the batch's first instance each time, since
        // glDrawArraysInstanced has no parameter for a starting instance.
        const std::size_t base = b.first * sizeof(QuadInstance);
        // A mat4 attribute takes four consecutive locations, here 1 to 4, one 16-byte column each.
        // The offsets assume that model is the first member of QuadInstance.
        for (int c = 0; c < 4; ++c)
            glVertexAttribPointer(GLuint(1 + c), 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                                  reinterpret_cast<void*>(base + 16 * c));
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                              reinterpret_cast<void*>(base + offsetof(QuadInstance, uvRect)));
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(QuadInstance),
                              reinterpret_cast<void*>(base + offsetof(QuadInstance, color)));
        // A fan of four corners makes two triangles, hence the factor 2 in the statistics.
        glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, GLsizei(b.count));
        ++stats.drawCalls;
        stats.instances += std::int64_t(b.count);
        stats.triangles += 2 * std::int64_t(b.count);
    }
    glBindVertexArray(0);
    // Depth writes are turned back on because glClear obeys the depth mask: left off, a later
    // depth clear would do nothing.
    glDepthMask(GL_TRUE);
}

// Each text is handled in two passes: the first splits it into lines and measures them, since
// anchor and alignment need the block's full width and height; the second places the glyphs and
// appends their triangles to worldScratch.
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
        // There is one line from the start, so a text without a newline still has a height.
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
        // Line height follows the text's base size, so a run with a larger font size does not push
        // the lines apart.
        float blockW = 0, lineH = font->lineHeight(baseSize * unit) * t->lineSpacing();
        for (const TextPiece& p : textPieces) lineWidths[p.line] += font->measure(p.text, sizeOf(*p.run));
        for (float w : lineWidths) blockW = std::max(blockW, w);
        float blockH = lineH * float(lineWidths.size());
        // The anchor's value is read as a 3 by 3 grid: the remainder picks left, centre or right,
        // the quotient top, middle or bottom. Value 4 with a 6 by 2 block gives ax = -3 and top =
        // 1, which centres the block on the object's origin.
        int a = int(t->anchor());
        float ax = (a % 3 == 0) ? 0 : (a % 3 == 1) ? -blockW / 2 : -blockW;
        float top = (a / 3 == 0) ? 0 : (a / 3 == 1) ? blockH / 2 : blockH;
        Mat4 model = t->transform().localToWorldMatrix();
        float ascent = font->ascent(baseSize * unit);
        Vec2 pen{0, 0};
        // This value matches no line, so the first piece always sets the pen.
        std::size_t currentLine = std::size_t(-1);
        for (const TextPiece& p : textPieces) {
            // The pen is reset only when the line changes; further pieces on the line carry on
            // where the last one stopped.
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
                // The loop has no step of its own and relies on nextCodepoint to move i past the
                // bytes it reads.
                for (std::size_t i = 0; i < p.text.size();) {
                    std::uint32_t cp = nextCodepoint(p.text, i);
                    GlyphQuad g;
                    // Kept from before the glyph call, which is given the pen to advance: start.y
                    // is the baseline the italic slant is measured from.
                    Vec2 start = pen;
                    if (!font->glyph(cp, size, pen, g)) continue;
                    float skew = run.italic ? 0.2f : 0.0f;
                    // Bold draws the glyph twice, the second copy shifted right by 4% of the size,
                    // for example 0.02 at size 0.5. The pen does not move for it.
                    int passes = run.bold ? 2 : 1;
                    for (int pass = 0; pass < passes; ++pass) {
                        float dx = pass * size * 0.04f;
                        Vec2 corners[4] = {{g.min.x + dx, g.min.y},
                                           {g.max.x + dx, g.min.y},
                                           {g.max.x + dx, g.max.y},
                                           {g.min.x + dx, g.max.y}};
                        // Slants around the baseline: a corner 1 unit above it moves 0.2 to the
                        // right, one below it moves left, and points on it stay put.
                        for (auto& k : corners) k.x += (k.y - start.y) * skew;
                        Vec2 uvs[4] = {{g.uvMin.x, g.uvMin.y},
                                       {g.uvMax.x, g.uvMin.y},
                                       {g.uvMax.x, g.uvMax.y},
                                       {g.uvMin.x, g.uvMax.y}};
                        static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
                        for (int k : kOrder) {
                            // Vertices are stored in world space, which lets texts with different
                            // transforms share a draw.
                            Vec4 wp = model * Vec4(corners[k].x, corners[k].y, 0, 1);
                            worldScratch.push_back(
                                {{wp.x, wp.y, wp.z}, {uvs[k].x, uvs[k].y}, {col[0], col[1], col[2], col[3]}});
                        }
                    }
                }
            }
        }
        // Texts in the same font join one draw.
        const std::size_t count = worldScratch.size() - first;
        // A text whose glyphs produced no quads must not leave an empty run behind.
        if (count == 0) continue;
        // A run is one contiguous vertex range, so it can grow only if it ends exactly where this
        // text's vertices begin.
        if (!worldRuns.empty() && worldRuns.back().texture == entry->texture.id() &&
            worldRuns.back().first + worldRuns.back().count == first)
            worldRuns.back().count += count;
        else
            worldRuns.push_back({entry->texture.id(), Blend::Alpha, first, count});
    }
}

// Builds each line as a strip of camera-facing quads, so the vertices hold for one camera position
// only and must be built again for another.
void ScenePass::Impl::collectLines(RenderWorld& world, std::uint32_t mask, Vec3 camPos) {
    using Pending = PendingLine;
    std::vector<Pending>& pending = pendingLines;
    pending.clear();
    for (LineRenderer* l : world.lineRenderers()) {
        if (!l->visible() || !layerVisible(mask, l->gameObject()) || l->positionCount() < 2) continue;
        Look look = lookFor(l->peekMaterial(0), TextureCache::Fallback::Beam, Blend::Alpha);
        if (look.blend == Blend::Opaque) look.blend = Blend::Alpha;
        linePoints.clear();
        for (std::size_t i = 0; i < l->positionCount(); ++i) linePoints.push_back(l->worldPosition(i));
        // Repeating the first point makes the closing segment an ordinary one for the loops below.
        if (l->loop()) linePoints.push_back(linePoints.front());
        float total = 0;
        for (std::size_t i = 1; i < linePoints.size(); ++i)
            total += glm::length(linePoints[i] - linePoints[i - 1]);
        // total divides the running length below, so a line whose points all coincide has to be
        // dropped here.
        if (total <= 0) continue;
        std::size_t first = worldScratch.size();
        float run = 0;
        Vec3 prevA{0.0f}, prevB{0.0f};
        float prevU = 0;
        Color prevC;
        for (std::size_t i = 0; i < linePoints.size(); ++i) {
            if (i > 0) run += glm::length(linePoints[i] - linePoints[i - 1]);
            // t is the share of the length covered so far, not of the point count: segments of
            // length 3 and 1 give t = 0, 0.75 and 1, so width, colour and texture spread evenly
            // over uneven points.
            float t = run / total;
            Vec3 p = linePoints[i];
            // An inner point takes its direction from both neighbours, an end point from its only
            // one, as the indices are clamped to the list.
            Vec3 ahead = linePoints[std::min(i + 1, linePoints.size() - 1)],
                 behind = linePoints[i > 0 ? i - 1 : 0];
            Vec3 tangent = ahead - behind;
            if (glm::dot(tangent, tangent) < 1e-12f) tangent = Vec3(1, 0, 0);
            Vec3 toCam = camPos - p;
            // The cross product is perpendicular to both the line and the view direction, which
            // turns the strip's flat side to the camera. It vanishes when the camera looks along
            // the line; world up then stands in, and the X axis if the line is vertical too.
            // Without these fallbacks normalize would divide by zero.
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
            // The next segment starts from exactly this edge, colour and u, so the strip has no
            // gaps at bends and no seams in its shading.
            prevA = a, prevB = b, prevU = u, prevC = c;
        }
        pending.push_back({look.texture, look.blend, first, worldScratch.size() - first, look.beam});
    }
    // Lines sharing a texture and blend are one draw: their vertices are made contiguous.
    if (pending.empty()) return;
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return std::tie(a.texture, a.blend, a.beam, a.first) < std::tie(b.texture, b.blend, b.beam, b.first);
    });
    const std::size_t base = pending.front().first;
    lineScratch.assign(worldScratch.begin() + std::ptrdiff_t(base), worldScratch.end());
    worldScratch.resize(base);
    for (const Pending& p : pending) {
        std::size_t at = worldScratch.size();
        auto from = lineScratch.begin() + std::ptrdiff_t(p.first - base);
        worldScratch.insert(worldScratch.end(), from, from + std::ptrdiff_t(p.count));
        WorldRun* last = worldRuns.empty() ? nullptr : &worldRuns.back();
        if (last && last->first >= base && last->texture == p.texture && last->blend == p.blend && last->beam == p.beam)
            last->count += p.count;
        else
            worldRuns.push_back({p.texture, p.blend, at, p.count, p.beam});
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
    // The byte offsets 12 and 20 rely on WorldVertex being three position floats, two uv floats
    // and four colour bytes without padding. GL_TRUE maps the bytes 0 to 255 onto 0 to 1. One
    // setup serves all runs, because glDrawArrays takes the first vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(WorldVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(WorldVertex), reinterpret_cast<void*>(20));
    bool beamBound = false;
    for (const WorldRun& r : worldRuns) {
        setBlend(r.blend);
        // Beam runs are set up one by one, since each may carry different settings. beamBound
        // remembers that the world program was replaced, so it is bound again only for the first
        // plain run after a beam.
        if (r.beam) {
            useBeamLine(*r.beam, vp);
            beamBound = true;
        } else if (beamBound) {
            glUseProgram(worldProgram.id());
            beamBound = false;
        }
        glBindTexture(GL_TEXTURE_2D, r.texture);
        glDrawArrays(GL_TRIANGLES, GLint(r.first), GLsizei(r.count));
        ++stats.drawCalls;
        stats.triangles += std::int64_t(r.count / 3);
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

}  // namespace anvil
