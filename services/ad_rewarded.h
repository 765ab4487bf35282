// AdRewarded: the rewarded-ad object of the advertising facade (AdWrapper::Rewarded()). A caller
// shows an ad for a named place and learns the outcome at the close: success when a reward
// notification arrived since the Show, failure otherwise. The ad network's notifications enter
// through the handler operations. With no ad network connected, Show only logs and waits 0.1 s,
// IsReady stays false and no outcome is reported.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"
#include "framework/log/a.h"

namespace Korvel {

class AdWrapper;

class AdRewarded {
public:
    using Callback = std::function<void()>;

    explicit AdRewarded(AdWrapper& aFacade);
    // Leaves the facade's pause event: the next start-up replaces this object.
    ~AdRewarded();
    AdRewarded(const AdRewarded&) = delete;
    AdRewarded& operator=(const AdRewarded&) = delete;

    anvil::Event<> EventReady, EventOpened, EventClosed, EventSuccess, EventFailure, EventClick,
        EventDebugShow, EventDebugHide;
    anvil::Event<float, float> EventDebugWatching;

    bool IsReady() const { return _isReady; }
    bool RewardReceived() const { return _isRewarded; }
    const std::string& PlaceName() const { return _placeName; }

    AdRewarded& Show();
    template <class P>
    AdRewarded& Show(const P& aPlace) {
        std::string text;
        Hivekit::detail::AppendText(text, aPlace);
        return ShowPlace(text);
    }
    AdRewarded& OnReady(Callback aCallback);
    AdRewarded& OnOpened(Callback aCallback);
    AdRewarded& OnClosed(Callback aCallback);
    AdRewarded& OnSuccess(Callback aCallback);
    AdRewarded& OnFailure(Callback aCallback);
    AdRewarded& OnClick(Callback aCallback);

    // The ad network's notifications. The reward payload is shown in a log line by its text.
    void AvailabilityChangedHandler(bool aCanShowAd);
    template <class T>
    void RecievedRewardHandler(const T& aSsp) {
        std::string text;
        Hivekit::detail::AppendText(text, aSsp);
        RewardText(std::move(text));
    }
    void OpenedHandler();
    void StartedHandler();
    void EndedHandler();
    void ClosedHandler();
    void ClickedHandler(const std::string& aUnitId);
    void AppPauseHandler(bool aPaused);

    // Simulated load: waits a random 20 to 30 s, then reports an ad available.
    anvil::Routine DebugLoadRewarded();

private:
    AdRewarded& ShowPlace(const std::string& aPlace);
    void RewardText(std::string aText);
    anvil::Routine WaitShow();
    // Runs on the facade's object, which may outlive this one: ends once aAlive is gone.
    anvil::Routine DebugLoadFor(std::weak_ptr<const bool> aAlive);
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    anvil::Ref<AdWrapper> _facade;
    Callback _onReady, _onOpened, _onClosed, _onSuccess, _onFailure, _onClick;
    bool _isReady = false;
    bool _isRewarded = false;
    std::string _rewardData;
    std::string _placeName = "Unnamed";
    bool _pauseSubscribed = false;
};

}  // namespace Korvel
