// Layout walk, pointer dispatch and draw-list building of the UI toolkit.
#include "engine/ui/ui_module.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/atlas.h"
#include "engine/ui/camera.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"

namespace anvil {

namespace detail {
extern const UITouch* gCurrentTouch;
}

struct UIModule::WalkState {
    const UIRootBase* root = nullptr;
    int minFontSize = 0;  // the root's, for every label under it
    Mat4 toPixels{1.0f};
    float alpha = 1;
    bool clipped = false;
    Vec4 clip{0.0f};
    int panelDepth = 0;
};

UIModule& UIModule::of(Engine& engine) {
    return engine.getOrAddModule<UIModule>();
}

// Roots come and go by the thousand when a big tree is built or torn down: adding and removing
// one is constant time, and the list is compacted once, at the next use.
void UIModule::addRoot(UIRootBase& r) {
    if (rootIndex_.count(&r)) return;
    rootIndex_.emplace(&r, roots_.size());
    roots_.push_back(&r);
}
void UIModule::removeRoot(UIRootBase& r) {
    auto it = rootIndex_.find(&r);
    if (it == rootIndex_.end()) return;
    roots_[it->second] = nullptr;
    rootIndex_.erase(it);
    rootsHaveGaps_ = true;
    entries_.clear();
    sorted_.clear();
}
// Several roots on one object would lay out the same subtree once each: only the first listed
// one on the object does. The scan stops at the object's first listed root, so it is short.
bool UIModule::firstRootOnItsObject(const UIRootBase& root) const {
    for (auto& c : root.gameObject().components()) {
        auto* r = dynamic_cast<const UIRootBase*>(c.get());
        if (r && rootIndex_.count(r)) return r == &root;
    }
    return true;
}

const std::vector<UIRootBase*>& UIModule::roots() const {
    if (rootsHaveGaps_) {
        rootsHaveGaps_ = false;
        std::erase(roots_, nullptr);
        for (std::size_t i = 0; i < roots_.size(); ++i) rootIndex_[roots_[i]] = i;
    }
    return roots_;
}
void UIModule::addCamera(UICamera& c) {
    if (std::find(cameras_.begin(), cameras_.end(), &c) == cameras_.end()) cameras_.push_back(&c);
}
void UIModule::removeCamera(UICamera& c) {
    std::erase(cameras_, &c);
}

void UIModule::forget(UIWidget& w) {
    if (w.listedPass_ != pass_) return;  // not in the current lists
    w.listedPass_ = 0;
    // Cleared in place (no reordering), so a walk over the list in progress stays valid.
    // (entries_ is only read inside layout(), which runs no component code.)
    if (w.listedIndex_ < sorted_.size() && sorted_[w.listedIndex_].widget == &w)
        sorted_[w.listedIndex_].widget = nullptr;
}

void UIModule::onShutdown(Engine&) {
    roots_.clear();
    rootIndex_.clear();
    rootsHaveGaps_ = false;
    cameras_.clear();
    entries_.clear();
    sorted_.clear();
    pointers_.clear();
}

void UIModule::layout(Engine& engine) {
    Vec2 screen(float(engine.screen().width()), float(engine.screen().height()));
    forceAnchors_ = screen != lastScreen_;
    lastScreen_ = screen;
    ++pass_;
    if (pass_ >= 0x80000000u) pass_ = 1;  // keep clear of the passes of manual anchor updates
    order_ = 0;
    entries_.clear();

    for (UIRootBase* root : roots()) {
        if (!firstRootOnItsObject(*root)) continue;
        WalkState s;
        s.root = root;
        s.minFontSize = root->minFontUnits();
        float ppu = root->pixelsPerUnit();
        Mat4 p(1.0f);
        p = glm::translate(p, Vec3(screen * 0.5f, 0.0f));
        p = glm::scale(p, Vec3(ppu, ppu, 1.0f));
        s.toPixels = p;
        Transform& t = root->transform();
        for (std::size_t i = 0; i < t.childCount(); ++i) walk(t.child(i), s);
    }

    sortIndex_.resize(entries_.size());
    for (std::uint32_t i = 0; i < sortIndex_.size(); ++i) sortIndex_[i] = i;
    std::sort(sortIndex_.begin(), sortIndex_.end(), [this](std::uint32_t a, std::uint32_t b) {
        const UIEntry& x = entries_[a];
        const UIEntry& y = entries_[b];
        if (x.rootOrder != y.rootOrder) return x.rootOrder < y.rootOrder;
        if (x.panelDepth != y.panelDepth) return x.panelDepth < y.panelDepth;
        int dx = x.widget->depth(), dy = y.widget->depth();
        if (dx != dy) return dx < dy;
        return x.order < y.order;
    });
    sorted_.resize(entries_.size());
    for (std::size_t i = 0; i < sortIndex_.size(); ++i) {
        sorted_[i] = entries_[sortIndex_[i]];
        sorted_[i].widget->listedIndex_ = static_cast<std::uint32_t>(i);
    }
}

void UIModule::walk(Transform& t, const WalkState& parent) {
    GameObject& o = t.gameObject();
    if (!o.activeSelf()) return;
    UIWidget* widget = nullptr;
    UIPanel* panel = nullptr;
    for (auto& c : o.components()) {
        Component* comp = c.get();
        if (!comp->enabled()) continue;
        if (!widget)
            if (auto* w = dynamic_cast<UIWidget*>(comp)) {
                widget = w;
                continue;
            }
        if (!panel)
            if (auto* p = dynamic_cast<UIPanel*>(comp)) {
                panel = p;
                continue;
            }
        if (dynamic_cast<UIRootBase*>(comp)) return;  // a nested root lays out its own tree
    }

    if (widget) {
        if (auto* label = dynamic_cast<UILabel*>(widget)) label->setMinFontSize(parent.minFontSize);
        widget->updateLayout();
        if (widget->isAnchored() && widget->anchorsDue(forceAnchors_))
            widget->applyAnchors(pass_, forceAnchors_);
    }

    WalkState s = parent;
    s.toPixels = parent.toPixels * t.localMatrix();
    if (panel) {
        s.alpha *= panel->alpha();
        s.panelDepth = panel->depth();
        if (panel->clipping()) {
            Vec4 r = panel->clipRegion();
            float x0 = r.x - r.z * 0.5f, x1 = r.x + r.z * 0.5f, y0 = r.y - r.w * 0.5f, y1 = r.y + r.w * 0.5f;
            Vec2 lo(INFINITY), hi(-INFINITY);
            for (Vec2 c : {Vec2(x0, y0), Vec2(x0, y1), Vec2(x1, y1), Vec2(x1, y0)}) {
                Vec2 q = Vec2(s.toPixels * Vec4(c, 0.0f, 1.0f));
                lo = glm::min(lo, q);
                hi = glm::max(hi, q);
            }
            Vec4 box(lo, hi);
            if (s.clipped)
                box = Vec4(glm::max(Vec2(box.x, box.y), Vec2(s.clip.x, s.clip.y)),
                           glm::min(Vec2(box.z, box.w), Vec2(s.clip.z, s.clip.w)));
            s.clip = box;
            s.clipped = true;
        }
    }
    if (widget) {
        s.alpha *= widget->alpha();
        UIEntry e;
        e.widget = widget;
        e.root = s.root;
        e.axisX = Vec2(s.toPixels[0]);
        e.axisY = Vec2(s.toPixels[1]);
        e.origin = Vec2(s.toPixels[3]);
        e.alpha = s.alpha;
        e.clipped = s.clipped;
        e.clip = s.clip;
        e.rootOrder = s.root->sortOrder();
        e.panelDepth = s.panelDepth;
        e.order = order_++;
        entries_.push_back(e);
        widget->listedPass_ = pass_;
    }
    for (std::size_t i = 0; i < t.childCount(); ++i) walk(t.child(i), s);
}

namespace {
bool contains(const UIEntry& e, Vec2 pixel) {
    if (e.clipped && (pixel.x < e.clip.x || pixel.y < e.clip.y || pixel.x > e.clip.z || pixel.y > e.clip.w))
        return false;
    float det = e.axisX.x * e.axisY.y - e.axisY.x * e.axisX.y;
    if (std::fabs(det) < 1e-12f) return false;  // squashed to nothing
    Vec2 d = pixel - e.origin;
    float x = (d.x * e.axisY.y - d.y * e.axisY.x) / det;
    float y = (e.axisX.x * d.y - e.axisX.y * d.x) / det;
    Vec4 r = e.widget->localRect();
    return x >= r.x && x <= r.z && y >= r.y && y <= r.w;
}
}  // namespace

GameObject* UIModule::hitTest(Vec2 pixel, std::int32_t layerMask) const {
    for (auto it = sorted_.rbegin(); it != sorted_.rend(); ++it) {
        const UIEntry& e = *it;
        if (!e.widget || !e.widget->takesInput()) continue;
        GameObject& o = e.widget->gameObject();
        if (!(static_cast<std::uint32_t>(layerMask) & (1u << o.layer()))) continue;
        if (contains(e, pixel)) return &o;
    }
    return nullptr;
}

UIModule::PointerState& UIModule::state(int id) {
    for (auto& p : pointers_)
        if (p.id == id) return p;
    pointers_.push_back({});
    pointers_.back().id = id;
    return pointers_.back();
}

GameObject* UIModule::hovered(int id) const {
    for (auto& p : pointers_)
        if (p.id == id) return p.hovered.get();
    return nullptr;
}

GameObject* UIModule::pressed(int id) const {
    for (auto& p : pointers_)
        if (p.id == id && p.isPressed) return p.pressed.get();
    return nullptr;
}

namespace {
enum class Note { Hover, Press, Click, Drag };

// Delivers one notification to every enabled handler on the object.
void notify(GameObject* target, Note note, bool flag, Vec2 delta, UITouch& touch) {
    if (!target || !target->activeInHierarchy()) return;
    std::weak_ptr<const char> watch = target->lifeToken();
    const UITouch* saved = detail::gCurrentTouch;
    touch.delta = delta;
    detail::gCurrentTouch = &touch;
    for (std::size_t i = 0; i < target->components().size(); ++i) {
        if (watch.expired()) break;
        Component* c = target->components()[i].get();
        if (!c->isActiveAndEnabled()) continue;
        auto* h = dynamic_cast<UIPointerHandler*>(c);
        if (!h) continue;
        try {
            switch (note) {
                case Note::Hover:
                    h->onPointerHover(flag);
                    break;
                case Note::Press:
                    h->onPointerPress(flag);
                    break;
                case Note::Click:
                    h->onPointerClick();
                    break;
                case Note::Drag:
                    h->onPointerDrag(delta);
                    break;
            }
        } catch (const std::exception& ex) {
            Log::error(std::string("UI pointer handler ") + std::string(c->typeName()) + " on '" +
                       target->path() + "' threw: " + ex.what());
        }
    }
    detail::gCurrentTouch = saved;
}
}  // namespace

void UIModule::onInput(Engine& engine) {
    UICamera* camera = nullptr;
    for (UICamera* c : cameras_)
        if (c->isActiveAndEnabled()) {
            camera = c;
            break;
        }
    layout(engine);
    if (camera) dispatch(engine, *camera);
}

void UIModule::dispatch(Engine& engine, UICamera& camera) {
    for (auto& s : pointers_) s.seen = false;
    const auto& live = engine.input().pointers();
    for (std::size_t i = 0; i < live.size(); ++i)
        dispatchPointer(engine, camera, live[i]);  // a copy: handlers may inject input
    hoverIdleMouse(engine, camera);
    releaseVanished();
    std::erase_if(pointers_, [&](const PointerState& s) {
        if (!s.seen) return true;
        if (s.id == kMousePointer) return false;  // hovering on
        const Pointer* p = engine.input().pointer(s.id);
        return !p || p->wentUp;
    });
}

void UIModule::dispatchPointer(Engine& engine, UICamera& camera, const Pointer p) {
    PointerState& s = state(p.id);
    s.seen = true;
    int id = p.id;
    GameObject* hit = hitTest(p.position, camera.eventMask());
    float threshold = (id == kMousePointer ? camera.mouseDragThreshold() : camera.touchDragThreshold()) *
                      std::max(1.0f, engine.screen().dpiScale());  // thresholds are in pixels at 1x

    UITouch touch;
    touch.id = id;
    touch.position = p.position;
    touch.pressPosition = p.pressPosition;
    auto refresh = [&] {
        PointerState& st = state(id);
        touch.pressed = st.isPressed ? st.pressed.get() : nullptr;
        touch.hovered = st.hovered.get();
        return &st;
    };

    // Hover follows the widget under the pointer.
    if (s.hovered.get() != hit) {
        GameObject* old = s.hovered.get();
        s.hovered.reset(hit);
        refresh();
        if (old) notify(old, Note::Hover, false, {}, touch);
        if (hit) notify(hit, Note::Hover, true, {}, touch);
    }
    if (p.wentDown) {
        PointerState* st = refresh();
        st->pressed.reset(hit);
        st->isPressed = true;
        st->pressPosition = p.pressPosition;
        st->lastPosition = p.pressPosition;
        st->maxDistance = 0;
        touch.pressPosition = p.pressPosition;
        refresh();
        notify(hit, Note::Press, true, {}, touch);
    }
    {
        PointerState* st = refresh();
        if (st->isPressed && p.position != st->lastPosition) {
            Vec2 delta = p.position - st->lastPosition;
            st->lastPosition = p.position;
            st->maxDistance = std::max(st->maxDistance, glm::length(p.position - st->pressPosition));
            notify(st->pressed.get(), Note::Drag, false, delta, touch);
        }
    }
    if (p.wentUp) {
        PointerState* st = refresh();
        GameObject* pressedObj = st->isPressed ? st->pressed.get() : nullptr;
        bool click = pressedObj && pressedObj == hit && st->maxDistance <= threshold;
        st->isPressed = false;
        st->pressed.reset();
        touch.pressed = pressedObj;
        notify(pressedObj, Note::Press, false, {}, touch);
        if (click) notify(pressedObj, Note::Click, false, {}, touch);
        // A finger leaves the screen; the mouse stays where it is and keeps hovering.
        if (id != kMousePointer) {
            st = refresh();
            GameObject* over = st->hovered.get();
            st->hovered.reset();
            touch.hovered = nullptr;
            if (over) notify(over, Note::Hover, false, {}, touch);
        }
    }
}

void UIModule::hoverIdleMouse(Engine& engine, UICamera& camera) {
    // The mouse without a button held still hovers.
    const Input& input = engine.input();
    if (input.hasMousePosition() && !input.pointer(kMousePointer)) {
        PointerState& s = state(kMousePointer);
        s.seen = true;
        GameObject* hit = hitTest(input.mousePosition(), camera.eventMask());
        if (s.hovered.get() != hit) {
            GameObject* old = s.hovered.get();
            s.hovered.reset(hit);
            UITouch touch;
            touch.id = kMousePointer;
            touch.position = input.mousePosition();
            touch.pressPosition = touch.position;
            touch.hovered = hit;
            if (old) notify(old, Note::Hover, false, {}, touch);
            if (hit && state(kMousePointer).hovered.get() == hit) notify(hit, Note::Hover, true, {}, touch);
        }
    }
}

void UIModule::releaseVanished() {
    // Pointers that vanished without going up: release without a click.
    for (std::size_t i = 0; i < pointers_.size(); ++i) {
        PointerState& s = pointers_[i];
        if (s.seen) continue;
        UITouch touch;
        touch.id = s.id;
        touch.position = s.lastPosition;
        GameObject* pressedObj = s.isPressed ? s.pressed.get() : nullptr;
        GameObject* over = s.hovered.get();
        s.isPressed = false;
        s.pressed.reset();
        s.hovered.reset();
        if (pressedObj) notify(pressedObj, Note::Press, false, {}, touch);
        if (over) notify(over, Note::Hover, false, {}, touch);
    }
}

const UIDrawList& UIModule::buildDrawList(Engine& engine) {
    layout(engine);
    // New glyphs can make the glyph atlas grow, which moves glyphs emitted earlier: build again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t generation = UIResources::glyphGeneration();
        buildGeometry(engine);
        if (UIResources::glyphGeneration() == generation) break;
    }
    return drawList_;
}

void UIModule::buildGeometry(Engine& engine) {
    // Widgets write straight into the frame's buffers (geometry_ is swapped into the list after).
    geometry_.clear();
    drawList_.clear();
    drawList_.screenSize = Vec2(float(engine.screen().width()), float(engine.screen().height()));
    for (const UIEntry& e : sorted_) {
        if (!e.widget || e.alpha <= 0.0f) continue;
        Color c = e.widget->color();
        c.a = e.alpha;
        UIDrawContext ctx;
        ctx.color = c;
        ctx.pixelsPerUnit = std::sqrt(std::fabs(e.axisX.x * e.axisY.y - e.axisY.x * e.axisX.y));
        geometry_.texture = nullptr;
        geometry_.axisX = e.axisX;
        geometry_.axisY = e.axisY;
        geometry_.origin = e.origin;
        auto firstVertex = geometry_.vertices.size();
        auto first = static_cast<std::uint32_t>(geometry_.indices.size());
        e.widget->buildGeometry(geometry_, ctx);
        auto n = static_cast<std::uint32_t>(geometry_.indices.size()) - first;
        if (n == 0 || !geometry_.texture) {
            geometry_.vertices.resize(firstVertex);
            geometry_.indices.resize(first);
            continue;
        }
        Vec4 clipRect = e.clipped ? Vec4(e.clip.x, e.clip.y, std::max(0.0f, e.clip.z - e.clip.x),
                                         std::max(0.0f, e.clip.w - e.clip.y))
                                  : Vec4(0.0f);
        if (!drawList_.commands.empty()) {
            UIDrawCommand& last = drawList_.commands.back();
            if (last.texture == geometry_.texture && last.clipped == e.clipped && last.clipRect == clipRect) {
                last.indexCount += n;
                continue;
            }
        }
        drawList_.commands.push_back({geometry_.texture, first, n, e.clipped, clipRect});
    }
    drawList_.vertices.swap(geometry_.vertices);
    drawList_.indices.swap(geometry_.indices);
    geometry_.axisX = {1, 0};
    geometry_.axisY = {0, 1};
    geometry_.origin = {0, 0};
}

}  // namespace anvil
