// Pointer input: queued events applied per frame into down, held and up states.
#include "engine/core/input.h"

#include <algorithm>

namespace anvil {

// Turns pointer events into per-frame state in two stages. The public entry points append to
// queue_, after showing the event to the observer, and beginFrame replays the queue in order onto
// pointers_. Queries read pointers_, so an event queued during a frame changes nothing until the
// next beginFrame.
void Input::queue(Kind kind, int id, Vec2 p) {
    if (observer_) observer_(kind, id, p);
    queue_.push_back({kind, id, p});
}
void Input::pointerDown(int id, Vec2 p) { queue(Kind::Down, id, p); }
void Input::pointerMove(int id, Vec2 p) { queue(Kind::Move, id, p); }
void Input::pointerUp(int id, Vec2 p) { queue(Kind::Up, id, p); }

Pointer* Input::find(int id) {
    for (auto& p : pointers_)
        if (p.id == id) return &p;
    return nullptr;
}

const Pointer* Input::pointer(int id) const {
    for (auto& p : pointers_)
        if (p.id == id) return &p;
    return nullptr;
}

const Pointer* Input::primary() const {
    // The mouse has an entry only from its press through the frame of its release, so a touch can
    // be primary while the mouse hovers.
    if (const Pointer* m = pointer(kMousePointer)) return m;
    return pointers_.empty() ? nullptr : &pointers_.front();
}

int Input::touchCount() const {
    int n = 0;
    for (auto& p : pointers_) n += p.id != kMousePointer ? 1 : 0;
    return n;
}

void Input::beginFrame() {
    // Pointers that ended last frame are gone; the rest lose last frame's edges.
    std::erase_if(pointers_, [](const Pointer& p) { return p.wentUp; });
    for (auto& p : pointers_) {
        p.wentDown = false;
        p.delta = Vec2(0.0f);
    }
    for (const Queued& q : queue_) {
        if (q.id == kMousePointer) {
            mousePosition_ = q.position;
            mouseKnown_ = true;
        }
        Pointer* p = find(q.id);
        switch (q.kind) {
            case Kind::Down:
                if (!p) {
                    pointers_.push_back({});
                    p = &pointers_.back();
                    p->id = q.id;
                    p->position = q.position;
                }
                // Travel adds up over the frame: moves from x 10 to 14 and then 20 give 4 + 6 =
                // 10. A new entry already sits at the event's position and adds zero.
                p->delta += q.position - p->position;
                p->position = q.position;
                p->pressPosition = q.position;
                p->wentDown = true;
                p->held = true;
                // A press after a release in the same queue revives the entry; with wentUp left
                // set, the next frame would erase a held pointer.
                p->wentUp = false;
                break;
            case Kind::Move:
                if (p) {
                    p->delta += q.position - p->position;
                    p->position = q.position;
                } else if (q.id == kMousePointer) {
                    lastPrimaryPosition_ = q.position;  // hover without a press
                }
                break;
            case Kind::Up:
                if (p) {
                    p->delta += q.position - p->position;
                    p->position = q.position;
                    p->held = false;
                    // The entry stays for this frame so the release can be read; a press and
                    // release in one queue leave both edges set and held false.
                    p->wentUp = true;
                }
                break;
        }
    }
    queue_.clear();
    if (const Pointer* pr = primary()) lastPrimaryPosition_ = pr->position;
}

}  // namespace anvil
