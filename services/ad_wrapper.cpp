#include "services/ad_wrapper.h"

#include "engine/core/engine.h"
#include "framework/log/a.h"
#include "services/ad_banner.h"
#include "services/ad_interstitial.h"
#include "services/ad_rewarded.h"
#include "services/stats_wrapper.h"

namespace Korvel {

namespace {

struct State {
    bool ready = false;
    anvil::Ref<AdWrapper> current;
    std::unique_ptr<AdInterstitial> interstitial;
    std::unique_ptr<AdRewarded> rewarded;
    std::unique_ptr<AdBanner> banner;
    float lastInterstitialTime = -1;
    bool useDelay = false;
    float delay = 25;
};

State& S() {
    static State s;
    return s;
}

}  // namespace

AdWrapper* AdWrapper::Current() {
    return S().current.get();
}
AdInterstitial* AdWrapper::Interstitial() {
    return S().interstitial.get();
}
AdRewarded* AdWrapper::Rewarded() {
    return S().rewarded.get();
}
AdBanner* AdWrapper::Banner() {
    return S().banner.get();
}

bool AdWrapper::IsReady() {
    if (!S().ready) anvil::Log::warning("[AdWrapper] Not ready yet!");
    return S().ready;
}

float AdWrapper::LastInterstitialTime() {
    return S().lastInterstitialTime;
}
void AdWrapper::SetLastInterstitialTime(float aSeconds) {
    S().lastInterstitialTime = aSeconds;
}
bool AdWrapper::IsUseDelayBetweenInterstitials() {
    return S().useDelay;
}
void AdWrapper::SetIsUseDelayBetweenInterstitials(bool aUse) {
    S().useDelay = aUse;
}
float AdWrapper::DelayBetweenInterstitials() {
    return S().delay;
}
void AdWrapper::SetDelayBetweenInterstitials(float aSeconds) {
    S().delay = aSeconds;
}

bool AdWrapper::IsInterstitialDelayPassed(float aNow) {
    if (!S().useDelay || S().lastInterstitialTime < 0) return true;
    return aNow - S().lastInterstitialTime >= S().delay;
}

bool AdWrapper::IsInterstitialDelayPassed() {
    return IsInterstitialDelayPassed(RealTime());
}

float AdWrapper::RealTime() {
    anvil::Engine* e = anvil::Engine::currentOrNull();
    return e ? static_cast<float>(e->time().realtimeSinceStartup()) : 0.0f;
}

void AdWrapper::Track(AdId aId) {
    if (AdWrapper* c = Current(); c && c->trackStats) StatsWrapper::Track(aId);
}

void AdWrapper::Track(AdId aId, const std::string& aKey, const std::string& aValue) {
    if (AdWrapper* c = Current(); c && c->trackStats)
        StatsWrapper::Track(aId, StatsWrapper::Properties{{aKey, aValue}});
}

void AdWrapper::Track(AdId aId, int aCode, const std::string& aPlaceName) {
    if (AdWrapper* c = Current(); c && c->trackStats)
        StatsWrapper::Track(aId,
                            StatsWrapper::Properties{{"code", std::to_string(aCode)}, {"place", aPlaceName}});
}

void AdWrapper::Log(std::string_view aText) {
    AdWrapper* c = Current();
    if (!c || !c->debugLog) return;
    std::string line = "[AdWrapper] ";
    line += aText;
    A::Log(line);
}

std::string AdWrapper::GetKey() const {
    return debugMode ? debugAndroidKey : androidKey;
}

void AdWrapper::onCreate() {
    State& s = S();
    s.current = this;
    s.useDelay = isUseDelayBetweenInterstitials;
    s.delay = delayBetweenInterstitials;
    Log("Version " + std::string(kVersion));
    s.interstitial = std::make_unique<AdInterstitial>(*this);
    s.rewarded = std::make_unique<AdRewarded>(*this);
    s.banner = std::make_unique<AdBanner>(*this);
    s.ready = true;
}

void AdWrapper::onApplicationPause(bool aPaused) {
    EventPause.invoke(aPaused);
    Log(std::string("Application Pause: ") + (aPaused ? "True" : "False"));
}

}  // namespace Korvel
