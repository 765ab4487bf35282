// Frame time as the engine measures it. Scaled time drives gameplay, tweens and waits; unscaled
// time ignores the time scale; the fixed step drives physics.
#pragma once

#include <cstdint>

namespace anvil {

class Time {
public:
    float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float s) { timeScale_ = s >= 0 ? s : 0; }  // negative or NaN: 0
    double time() const { return time_; }                        // scaled seconds since start
    double unscaledTime() const { return unscaledTime_; }
    double fixedTime() const { return fixedTime_; }
    double realtimeSinceStartup() const;  // wall clock
    std::uint64_t frameCount() const { return frameCount_; }
    int targetFrameRate() const { return targetFrameRate_; }  // -1: as fast as possible
    void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    int maxFixedStepsPerFrame() const { return maxFixedSteps_; }
    void setMaxFixedStepsPerFrame(int n) { maxFixedSteps_ = n < 1 ? 1 : n; }
    bool inFixedStep() const { return inFixedStep_; }

private:
    friend class Engine;
    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    float fixedDeltaTime_ = 0.02f;
    float timeScale_ = 1;
    double time_ = 0;
    double unscaledTime_ = 0;
    double fixedTime_ = 0;
    double fixedAccumulator_ = 0;
    double startWall_ = 0;
    std::uint64_t frameCount_ = 0;
    int targetFrameRate_ = -1;
    int maxFixedSteps_ = 8;
    bool inFixedStep_ = false;
};

}  // namespace anvil
