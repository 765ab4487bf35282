// A fresh data folder and settings file per test, an engine, and a scene object carrying the
// facades, so each test starts the services as the start scene does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "services/services_launch.h"
#include "services/stats_wrapper.h"

namespace services_test {

inline std::filesystem::path FreshDir(const std::string& aName) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("cs-services-" + aName + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteFile(const std::filesystem::path& aFile, const std::string& aText) {
    std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
    out << aText;
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = FreshDir(std::string(info->test_suite_name()) + "-" + info->name());
        Korvel::ServicesLaunch::Set({dir, dir / "services.json"});
    }
    void TearDown() override {
        engine.reset();
        Korvel::StatsWrapper::Shutdown();
        Korvel::ServicesLaunch::Set({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Settings(const std::string& aJson) { WriteFile(dir / "services.json", aJson); }

    // Creates the engine and the object with StatsWrapper (debugLog as asked) and runs a frame.
    // aAlso adds the scene's other components first (they are created in the same frame).
    Korvel::StatsWrapper& Start(bool aDebugLog = true,
                                const std::function<void(anvil::GameObject&)>& aAlso = {}) {
        engine = std::make_unique<anvil::Engine>();
        anvil::GameObject& go = engine->createObject("Services");
        go.setActive(false);  // configured before its creation hook runs, as a scene file does
        if (aAlso) aAlso(go);
        auto& stats = go.addComponent<Korvel::StatsWrapper>();
        stats.debugLog = aDebugLog;
        services = &go;
        go.setActive(true);
        engine->step(1.0f / 60);
        return stats;
    }
    void Step(int aFrames = 1) {
        for (int i = 0; i < aFrames; ++i) engine->step(1.0f / 60);
    }

    std::filesystem::path dir;
    std::unique_ptr<anvil::Engine> engine;
    anvil::GameObject* services = nullptr;
};

}  // namespace services_test
