// AdInterstitial: the full-screen ad object of the advertising facade (AdWrapper::Interstitial()).
// A caller shows one for a named place and hears about it through events and one-shot callbacks;
// the ad network's notifications enter through the handler operations, which also send the
// "AdInterShow" and "AdInterClick" events and store the close time used for pacing. With no ad
// network connected, Request does nothing, Show only logs and waits 0.1 s, and IsReady is false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"
#include "framework/log/a.h"

namespace Korvel {

class AdWrapper;

class AdInterstitial {
public:
    using Callback = std::function<void()>;
    static constexpr float kDebugWatchSeconds = 2.5f;

    explicit AdInterstitial(AdWrapper& aFacade);
    // Leaves the facade's pause event: the next start-up replaces this object.
    ~AdInterstitial();
    AdInterstitial(const AdInterstitial&) = delete;
    AdInterstitial& operator=(const AdInterstitial&) = delete;

    anvil::Event<> EventReady, EventOpened, EventClosed, EventDebugShow, EventDebugHide;
    anvil::Event<float, float> EventDebugWatching;

    // No ad network: nothing can be shown.
    bool IsReady() const { return false; }
    // Set by a ready notification, cleared once an ad was shown (kept for a network connection).
    bool ReadyFlag() const { return _isReady; }
    int RetryCount() const { return _retryAttempt; }
    const std::string& PlaceName() const { return _placeName; }

    AdInterstitial& Request(bool aForce = false);
    AdInterstitial& Show();
    template <class P>
    AdInterstitial& Show(const P& aPlace) {
        std::string text;
        Hivekit::detail::AppendText(text, aPlace);
        return ShowPlace(text);
    }
    AdInterstitial& OnReady(Callback aCallback);
    AdInterstitial& OnOpened(Callback aCallback);
    AdInterstitial& OnClosed(Callback aCallback);

    // The ad network's notifications.
    void ReadyHandler();
    void OpenedHandler();
    void ShowSucceededHandler();
    void ClosedHandler();
    void ClickedHandler();
    void AppPauseHandler(bool aPaused);

    // Waiting routines, started on the facade's object by whoever connects a network.
    anvil::Routine WaitReload();
    anvil::Routine DebugLoadInterstitial();
    anvil::Routine DebugWatchInterstitial();
    // The wait before the next request after this many reloads: 2^min(6, n) seconds.
    static float ReloadDelay(int aAttempt);

private:
    AdInterstitial& ShowPlace(const std::string& aPlace);
    anvil::Routine WaitShow();
    // The routines proper: they run on the facade's object, which may outlive this one (a second
    // start of the facade replaces the ad objects), so each ends at its next step once aAlive,
    // this object's token, is gone.
    anvil::Routine WaitReloadFor(std::weak_ptr<const bool> aAlive);
    anvil::Routine DebugLoadFor(std::weak_ptr<const bool> aAlive);
    anvil::Routine DebugWatchFor(std::weak_ptr<const bool> aAlive);
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    anvil::Ref<AdWrapper> _facade;
    Callback _onReady, _onOpened, _onClosed;
    bool _isReady = false;
    int _retryAttempt = 0;
    std::string _placeName = "Unnamed";
    bool _pauseSubscribed = false;
};

}  // namespace Korvel
