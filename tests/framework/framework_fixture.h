// Shared test fixture: an engine whose frame drives the engine of systems, as the game root does.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "framework/core/hive_engine.h"

namespace fwtest {

class SystemsDriver : public anvil::Component {
    ANVIL_COMPONENT(SystemsDriver)
protected:
    void onUpdate() override { Hivekit::Core::HiveEngine::Execute(); }
    void onFixedUpdate() override { Hivekit::Core::HiveEngine::ExecuteFixed(); }
};

class FrameworkTest : public ::testing::Test {
protected:
    FrameworkTest() { Hivekit::Core::HiveEngine::Shutdown(); }
    ~FrameworkTest() override { Hivekit::Core::HiveEngine::Shutdown(); }
    void drive() { engine.createObject("Game").addComponent<SystemsDriver>(); }
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    anvil::Engine engine;
};

}  // namespace fwtest
