// RenderWorld lists: swap-remove with the index kept in each listed component, so adding and
// removing are O(1) and a steady frame touches nothing here.
#include "engine/render/render_world.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/blob_shadow.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

namespace anvil {

namespace {
// Keeps one pointer list per kind of drawable, plus lists for shadows, lights and cameras, and
// answers which camera is the main one. A component enters through add() and leaves through
// remove(); its world_ says which registry lists it and its worldIndex_ says where, so the two
// must change together with the list. Both calls move version_, which tells a backend to rebuild
// what it derived from the lists. The registry does not own the components. It is attached to its
// engine by of(), which also installs the camera callback that the destructor takes back.
template <class T>
void listAdd(std::vector<T*>& list, T* item, std::size_t& index) {
    index = list.size();
    list.push_back(item);
}
// Returns the item moved into the freed place (or null) so its index can be updated.
template <class T>
T* listRemove(std::vector<T*>& list, std::size_t index, const void* item) {
    // A stale index or a different item leaves the list alone. The item is compared as a plain
    // address, so a Renderer base must share its address with the derived object that the list
    // holds.
    if (index >= list.size() || list[index] != item) return nullptr;
    T* moved = list.back();
    list[index] = moved;
    list.pop_back();
    // Removing index 1 from {A, B, C, D} gives {A, D, C} and returns D, whose index must become 1.
    // Removing index 3 only pops the end: 3 < 3 is false, so null says that nothing moved.
    return index < list.size() ? moved : nullptr;
}
}  // namespace

RenderWorld::~RenderWorld() {
    // Components outliving the registry (not expected: the engine frees scenes first) must not
    // reach back into it.
    for (auto* r : meshes_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* r : skinned_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* r : sprites_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* r : lines_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* r : texts_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* r : particles_) static_cast<Renderer*>(r)->world_ = nullptr;
    for (auto* s : shadows_) s->world_ = nullptr;
    for (auto* l : lights_) l->world_ = nullptr;
    for (auto* c : cameras_) c->world_ = nullptr;
    // The callback set in attach() captures this registry, so the engine must drop it before the
    // object is gone.
    if (engine_) engine_->setMainCameraSource(nullptr);
}

RenderWorld& RenderWorld::of(Engine& engine) {
    RenderWorld& w = engine.getOrAddModule<RenderWorld>();
    // The module is built without an engine, so a null engine_ marks the first call and attach()
    // runs once.
    if (!w.engine_) w.attach(engine);
    return w;
}

RenderWorld* RenderWorld::find(const Engine& engine) {
    return engine.module<RenderWorld>();
}

void RenderWorld::attach(Engine& engine) {
    engine_ = &engine;
    engine.setMainCameraSource([this](CameraView& out) {
        Camera* c = mainCamera();
        // With no main camera the callback returns false and leaves `out` unwritten.
        if (!c) return false;
        out = c->view();
        return true;
    });
}

// Shadows, lights and cameras are not counted, nor are particle systems that have no
// ParticleRenderer.
std::size_t RenderWorld::rendererCount() const {
    return meshes_.size() + skinned_.size() + sprites_.size() + lines_.size() + texts_.size() +
           particles_.size();
}

Camera* RenderWorld::mainCamera() const {
    // A handful of cameras at most: a walk is cheaper than keeping a choice in sync with tags.
    Camera* best = nullptr;
    // Serials decide, not list order, because a swap-remove can put a later camera first. If
    // serials 1, 2 and 3 are listed and only 2 and 3 are main, 2 wins.
    for (Camera* c : cameras_)
        if (c->isMain() && (!best || c->enableSerial_ < best->enableSerial_)) best = c;
    return best;
}

void RenderWorld::add(Renderer& r) {
    if (r.world_ == this) return;
    // A renderer has a single world_ and index, so it must leave its old registry before the new
    // list overwrites them.
    if (r.world_) r.world_->remove(r);
    // The casts below are unchecked: kind() has to agree with the object's real type.
    switch (r.kind()) {
        case RendererKind::Mesh:
            listAdd(meshes_, static_cast<MeshRenderer*>(&r), r.worldIndex_);
            break;
        case RendererKind::SkinnedMesh:
            listAdd(skinned_, static_cast<SkinnedMeshRenderer*>(&r), r.worldIndex_);
            break;
        case RendererKind::Sprite:
            listAdd(sprites_, static_cast<SpriteRenderer*>(&r), r.worldIndex_);
            break;
        case RendererKind::Line:
            listAdd(lines_, static_cast<LineRenderer*>(&r), r.worldIndex_);
            break;
        case RendererKind::Text:
            listAdd(texts_, static_cast<TextMesh*>(&r), r.worldIndex_);
            break;
        case RendererKind::Particles:
            listAdd(particles_, static_cast<ParticleRenderer*>(&r), r.worldIndex_);
            break;
    }
    r.world_ = this;
    ++version_;
}

void RenderWorld::remove(Renderer& r) {
    if (r.world_ != this) return;
    Renderer* moved = nullptr;
    // No cast to the derived type is made here, since ~Renderer() also calls this, when the
    // derived part is already destroyed.
    switch (r.kind()) {
        case RendererKind::Mesh:
            moved = listRemove(meshes_, r.worldIndex_, &r);
            break;
        case RendererKind::SkinnedMesh:
            moved = listRemove(skinned_, r.worldIndex_, &r);
            break;
        case RendererKind::Sprite:
            moved = listRemove(sprites_, r.worldIndex_, &r);
            break;
        case RendererKind::Line:
            moved = listRemove(lines_, r.worldIndex_, &r);
            break;
        case RendererKind::Text:
            moved = listRemove(texts_, r.worldIndex_, &r);
            break;
        case RendererKind::Particles:
            moved = listRemove(particles_, r.worldIndex_, &r);
            break;
    }
    // The moved entry takes over the freed index; without this its own later removal would fail
    // the check in listRemove() and leave its pointer in the list.
    if (moved) moved->worldIndex_ = *r.worldIndex_;
    r.world_ = nullptr;
    ++version_;
}

void RenderWorld::add(BlobShadow& s) {
    if (s.world_ == this) return;
    listAdd(shadows_, &s, s.worldIndex_);
    s.world_ = this;
    ++version_;
}

void RenderWorld::remove(BlobShadow& s) {
    if (s.world_ != this) return;
    if (BlobShadow* moved = listRemove(shadows_, s.worldIndex_, &s)) moved->worldIndex_ = *s.worldIndex_;
    s.world_ = nullptr;
    ++version_;
}

void RenderWorld::add(Light& l) {
    if (l.world_ == this) return;
    listAdd(lights_, &l, l.worldIndex_);
    l.world_ = this;
    ++version_;
}

void RenderWorld::remove(Light& l) {
    if (l.world_ != this) return;
    if (Light* moved = listRemove(lights_, l.worldIndex_, &l)) moved->worldIndex_ = *l.worldIndex_;
    l.world_ = nullptr;
    ++version_;
}

void RenderWorld::add(Camera& c) {
    if (c.world_ == this) return;
    listAdd(cameras_, &c, c.worldIndex_);
    c.world_ = this;
    // Each listing takes a fresh serial, so a camera that is disabled and enabled again queues
    // behind the main cameras that stayed on.
    c.enableSerial_ = nextCameraSerial_++;
    ++version_;
}

void RenderWorld::remove(Camera& c) {
    if (c.world_ != this) return;
    if (Camera* moved = listRemove(cameras_, c.worldIndex_, &c)) moved->worldIndex_ = *c.worldIndex_;
    c.world_ = nullptr;
    ++version_;
}

}  // namespace anvil
