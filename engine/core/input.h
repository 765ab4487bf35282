// Pointer input. The mouse is pointer 0 (kMousePointer); touches carry their own ids. Events are
// queued (by the window backend, tests or the bot) and applied at the start of the next frame, so
// a press is "down" for exactly one frame, "held" while it lasts and "up" in the frame it ends.
// Positions are pixels with the origin at the bottom-left of the screen.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/math.h"

namespace anvil {

constexpr int kMousePointer = 0;

struct Pointer {
    int id = 0;
    Vec2 position{0.0f};
    Vec2 pressPosition{0.0f};
    Vec2 delta{0.0f};  // movement since last frame
    bool wentDown = false;
    bool held = false;
    bool wentUp = false;
};

enum class PointerEventKind { Down, Move, Up };

class Input {
public:
    // Sees every pointer event as it is queued, from whatever source (the recorder of a run).
    using Observer = std::function<void(PointerEventKind, int id, Vec2 position)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // Injection.
    void pointerDown(int id, Vec2 position);
    void pointerMove(int id, Vec2 position);
    void pointerUp(int id, Vec2 position);
    // Convenience for tests and the bot: down now, up a frame later is pointerDown then a later pointerUp.
    void clearQueue() { queue_.clear(); }

    // State of this frame.
    const std::vector<Pointer>& pointers() const { return pointers_; }
    const Pointer* pointer(int id) const;
    // The primary pointer: the mouse, or else the touch that went down first.
    const Pointer* primary() const;
    bool primaryWentDown() const { return primary() && primary()->wentDown; }
    bool primaryHeld() const { return primary() && primary()->held; }
    bool primaryWentUp() const { return primary() && primary()->wentUp; }
    Vec2 primaryPosition() const { return primary() ? primary()->position : lastPrimaryPosition_; }
    int touchCount() const;
    // Where the mouse was last seen (moves without a press included), for hover; false until a
    // mouse event arrived.
    bool hasMousePosition() const { return mouseKnown_; }
    Vec2 mousePosition() const { return mousePosition_; }

    // Called by the engine at the start of a frame.
    void beginFrame();

private:
    using Kind = PointerEventKind;
    struct Queued {
        Kind kind;
        int id;
        Vec2 position;
    };
    Pointer* find(int id);
    void queue(Kind kind, int id, Vec2 position);
    std::vector<Queued> queue_;
    Observer observer_;
    std::vector<Pointer> pointers_;  // in order of going down
    Vec2 lastPrimaryPosition_{0.0f};
    Vec2 mousePosition_{0.0f};
    bool mouseKnown_ = false;
};

}  // namespace anvil
