// Menu: the scenario that holds the screen controllers. Controllers are created here (which adds
// them as systems with priority 0, so an executing controller runs inside the menu's step of the
// frame) and found by type from anywhere: HiveEngine::Get<Menu>()->GetController<T>().
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "framework/core/scenario.h"
#include "shell/controller.h"

namespace Korvel {

class Menu : public Hivekit::Core::HiveScenario {
public:
    Menu() : Hivekit::Core::HiveScenario("Menu") {}
    ~Menu() override;

    // Makes a T, appends it to the controllers and adds it to the menu as a system with priority
    // 0; its AddedToEngine() (which builds the view) has run when this returns.
    template <class T>
    T& Create() {
        static_assert(std::is_base_of_v<IController, T>, "a menu controller must be an IController");
        static_assert(std::is_base_of_v<Hivekit::Core::ISystem, T>, "a menu controller must be an ISystem");
        auto controller = std::make_shared<T>();
        _controllers.push_back(controller);
        Add(std::shared_ptr<Hivekit::Core::ISystem>(controller), 0);
        return *controller;
    }

    // The first controller created that is a T (a derived type counts), or null.
    template <class T>
    T* GetController() const {
        for (auto& c : _controllers)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

    template <class T>
    bool ContainsController() const {
        return GetController<T>() != nullptr;
    }

    // Removes the first T from the menu's systems (its RemovedFromEngine() destroys the view)
    // and from the controllers; nothing when there is none.
    template <class T>
    void DestroyController() {
        for (auto it = _controllers.begin(); it != _controllers.end(); ++it) {
            auto* t = dynamic_cast<T*>(it->get());
            if (!t) continue;
            std::shared_ptr<IController> keep = *it;  // alive until both lists have let go
            Remove(static_cast<Hivekit::Core::ISystem&>(*t));
            std::erase(_controllers, keep);
            return;
        }
    }

    // Removes every controller, the last created first (the game root's shutdown).
    void DestroyAllControllers() {
        while (!_controllers.empty()) {
            std::shared_ptr<IController> keep = _controllers.back();
            if (auto* system = dynamic_cast<Hivekit::Core::ISystem*>(keep.get())) Remove(*system);
            _controllers.pop_back();
        }
    }

    const std::vector<std::shared_ptr<IController>>& Controllers() const { return _controllers; }

private:
    std::vector<std::shared_ptr<IController>> _controllers;
};

}  // namespace Korvel
