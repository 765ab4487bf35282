// AdWrapper: the advertising facade. A scene component that at creation builds the interstitial,
// rewarded and banner objects and offers them through static accessors; it relays application
// pause and resume to them, sends the advertising analytics events (AdId) through StatsWrapper,
// and keeps the interstitial pacing values. No ad network is connected on this platform: the ad
// objects' handler operations are the entry points an ad network's callbacks would call, and the
// simulation routines stand in for one when a developer wants to see the flow.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "services/stats_ids.h"

namespace Korvel {

class AdInterstitial;
class AdRewarded;
class AdBanner;

class AdWrapper : public anvil::Component {
    ANVIL_COMPONENT(AdWrapper)
public:
    static constexpr std::string_view kVersion = "1.3.2 (IronSource)";

    static void reflect(anvil::TypeBuilder<AdWrapper>& t) {
        t.field("enableIronSource", &AdWrapper::enableIronSource);
        t.field("debugLog", &AdWrapper::debugLog);
        t.field("debugMode", &AdWrapper::debugMode);
        t.field("trackStats", &AdWrapper::trackStats);
        t.field("autoRequest", &AdWrapper::autoRequest);
        t.field("iOsKey", &AdWrapper::iOsKey);
        t.field("androidKey", &AdWrapper::androidKey);
        t.field("debugIosKey", &AdWrapper::debugIosKey);
        t.field("debugAndroidKey", &AdWrapper::debugAndroidKey);
        t.field("isUseDelayBetweenInterstitials", &AdWrapper::isUseDelayBetweenInterstitials);
        t.field("delayBetweenInterstitials", &AdWrapper::delayBetweenInterstitials);
    }

    // Settings (scene). The app keys are the ad network's and come with the build's scene; no key
    // is built into the code.
    bool enableIronSource = false;
    bool debugLog = false;
    bool debugMode = false;
    bool trackStats = true;
    bool autoRequest = true;
    std::string iOsKey = "<None>";
    std::string androidKey = "<None>";
    std::string debugIosKey = "<None>";
    std::string debugAndroidKey = "<None>";
    bool isUseDelayBetweenInterstitials = false;
    float delayBetweenInterstitials = 25;

    static AdWrapper* Current();
    static AdInterstitial* Interstitial();
    static AdRewarded* Rewarded();
    static AdBanner* Banner();
    // False, with the warning "[AdWrapper] Not ready yet!", until a facade has started.
    static bool IsReady();

    // Seconds of real time since start-up when an interstitial or rewarded ad last closed; -1 before.
    static float LastInterstitialTime();
    static void SetLastInterstitialTime(float aSeconds);
    static bool IsUseDelayBetweenInterstitials();
    static void SetIsUseDelayBetweenInterstitials(bool aUse);
    static float DelayBetweenInterstitials();
    static void SetDelayBetweenInterstitials(float aSeconds);
    // The pacing rule a caller applies before showing an interstitial: with the delay in use,
    // at least DelayBetweenInterstitials seconds since the last ad closed (aNow: real seconds
    // since start-up; without it, now).
    static bool IsInterstitialDelayPassed(float aNow);
    static bool IsInterstitialDelayPassed();
    // Real time since start-up, the clock of LastInterstitialTime.
    static float RealTime();

    // Raised with true when the application is paused, false when it comes back.
    static inline anvil::Event<bool> EventPause;

    static void Track(AdId aId);
    static void Track(AdId aId, const std::string& aKey, const std::string& aValue);
    static void Track(AdId aId, int aCode, const std::string& aPlaceName);
    static void Log(std::string_view aText);
    // debugAndroidKey in debug mode, androidKey otherwise.
    std::string GetKey() const;

protected:
    void onCreate() override;
    void onApplicationPause(bool aPaused) override;
};

}  // namespace Korvel
