// Tween shortcuts for materials, renderers and 3D text.
#include "engine/tween/render_tweens.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace anvil::tween {

namespace {

// Attached components tween in the module of the engine that owns their game object. Two cases
// drop through to the current module: a component that is not attached, and an object that has no
// engine.
TweenModule& moduleFor(Component& c) {
    if (c.attached())
        if (Engine* e = c.gameObject().engine()) return TweenModule::of(*e);
    return TweenModule::current();
}

// Common path of the material shortcuts. Their getters and setters hold a bare Material pointer
// taken before the null test below; with no material these closures are dropped without being
// called and the caller gets an empty Tween. A material leads to no engine, so the current module
// runs the tween.
template <class T>
Tween onMaterial(const MaterialPtr& material, Getter<T> get, Setter<T> set, T end, float duration) {
    if (!material) {
        Log::warning("a material tween needs a material");
        return {};
    }
    // Neither the closures nor the weak pointer keep the material alive. Tying the tween to the
    // material's life is what keeps the setter from running on a freed one.
    return to<T>(TweenModule::current(), std::move(get), std::move(set), end, duration)
        .setTarget(material.get(), std::weak_ptr<const void>(material));
}

}  // namespace

Tween color(const MaterialPtr& material, Color end, float duration) {
    Material* m = material.get();
    return onMaterial<Color>(
        material, [m] { return m->color(); }, [m](Color c) { m->setColor(c); }, end, duration);
}
Tween color(const MaterialPtr& material, std::string property, Color end, float duration) {
    Material* m = material.get();
    // Both closures hold their own copy of the property name, as they outlive this call.
    return onMaterial<Color>(
        material, [m, property] { return m->getColor(property); },
        [m, property](Color c) { m->setColor(property, c); }, end, duration);
}
Tween fade(const MaterialPtr& material, float alpha, float duration) {
    Material* m = material.get();
    return onMaterial<float>(
        material, [m] { return m->alpha(); }, [m](float a) { m->setAlpha(a); }, alpha, duration);
}
Tween floatParam(const MaterialPtr& material, std::string property, float end, float duration) {
    Material* m = material.get();
    return onMaterial<float>(
        material, [m, property] { return m->getFloat(property); },
        [m, property](float v) { m->setFloat(property, v); }, end, duration);
}
Tween vectorParam(const MaterialPtr& material, std::string property, Vec4 end, float duration) {
    Material* m = material.get();
    return onMaterial<Vec4>(
        material, [m, property] { return m->getVector(property); },
        [m, property](Vec4 v) { m->setVector(property, v); }, end, duration);
}
Tween textureOffset(const MaterialPtr& material, std::string property, Vec2 end, float duration) {
    Material* m = material.get();
    return onMaterial<Vec2>(
        material, [m, property] { return m->getTextureOffset(property); },
        [m, property](Vec2 v) { m->setTextureOffset(property, v); }, end, duration);
}
Tween textureScale(const MaterialPtr& material, std::string property, Vec2 end, float duration) {
    Material* m = material.get();
    return onMaterial<Vec2>(
        material, [m, property] { return m->getTextureScale(property); },
        [m, property](Vec2 v) { m->setTextureScale(property, v); }, end, duration);
}

Tween color(Renderer& renderer, Color end, float duration) {
    // The bare pointer in the closures is good only while the renderer lives, hence the setTarget
    // below.
    Renderer* r = &renderer;
    return to<Color>(
               moduleFor(renderer), [r] { return r->color(); }, [r](Color c) { r->setColor(c); }, end,
               duration)
        .setTarget(renderer);
}
Tween fade(Renderer& renderer, float alpha, float duration) {
    Renderer* r = &renderer;
    return to<float>(
               moduleFor(renderer), [r] { return r->color().a; },
               [r](float a) {
                   // Reads the colour afresh on each step and replaces only alpha, so a change
                   // made to red, green or blue while the fade runs is kept. A colour saved at the
                   // start would undo it.
                   Color c = r->color();
                   c.a = a;
                   r->setColor(c);
               },
               alpha, duration)
        .setTarget(renderer);
}

// The getter is passed on, not called here: the old text is read when the tween starts, so text
// set between creation and start is what the typing replaces.
Tween typeText(TextMesh& text, std::string target, float duration, TypingOptions options) {
    TextMesh* t = &text;
    return tween::typeText(
               moduleFor(text), [t] { return t->text(); }, [t](const std::string& s) { t->setText(s); },
               std::move(target), duration, options)
        .setTarget(text);
}
Tween fontSize(TextMesh& text, float end, float duration) {
    TextMesh* t = &text;
    return to<float>(
               moduleFor(text), [t] { return t->fontSize(); }, [t](float s) { t->setFontSize(s); }, end,
               duration)
        .setTarget(text);
}
// Needs no getter, since the count begins at `from` whatever the mesh shows; its whole text is
// replaced.
Tween counter(TextMesh& text, double from, double to, float duration, NumberFormat format) {
    TextMesh* t = &text;
    return tween::counter(
               moduleFor(text), [t](const std::string& s) { t->setText(s); }, from, to, duration, format)
        .setTarget(text);
}

}  // namespace anvil::tween
