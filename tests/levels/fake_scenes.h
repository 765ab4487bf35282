// A scene manager the tests drive by hand: each operation's progress and completion are set by
// the test, and every call is recorded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "levels/scene_operations.h"

namespace testing_flow {

// Nothing here moves by itself: the getters return what the test last wrote, and allowing
// activation does not change progress or completion.
struct FakeOperation : Korvel::ISceneOperation {
    float progressValue = 0;
    bool done = false;
    bool allowActivation = true;
    // Holds each call in order, repeated values included, while allowActivation keeps only the
    // latest.
    std::vector<bool> activationChanges;
    float progress() const override { return progressValue; }
    bool isDone() const override { return done; }
    void setAllowSceneActivation(bool allow) override {
        allowActivation = allow;
        activationChanges.push_back(allow);
    }
};

struct FakeScenes : Korvel::ISceneOperations {
    std::vector<std::string> known;  // empty: every name is known
    std::vector<std::string> calls;
    // The operation of the latest accepted start; a refused name leaves the earlier one in place.
    std::shared_ptr<FakeOperation> last;
    std::vector<Korvel::ThreadPriority> priorities;
    std::string active;
    bool autoComplete = false;  // operations report done at once

    // The call is recorded before the name is checked. With only Meadow known, loading Glacier
    // adds "load Glacier" to calls and returns null.
    std::shared_ptr<Korvel::ISceneOperation> start(const std::string& kind, const std::string& name) {
        calls.push_back(kind + " " + name);
        if (!known.empty() && std::find(known.begin(), known.end(), name) == known.end()) return nullptr;
        last = std::make_shared<FakeOperation>();
        if (autoComplete) {
            last->progressValue = 1;
            last->done = true;
        }
        return last;
    }
    std::shared_ptr<Korvel::ISceneOperation> loadSceneAdditive(const std::string& name) override {
        return start("load", name);
    }
    std::shared_ptr<Korvel::ISceneOperation> unloadScene(const std::string& name) override {
        return start("unload", name);
    }
    void setBackgroundLoadingPriority(Korvel::ThreadPriority p) override { priorities.push_back(p); }
    // Accepts any name without consulting `known`, and leaves no entry in `calls`.
    bool setActiveScene(const std::string& name) override {
        active = name;
        return true;
    }
};

}  // namespace testing_flow
