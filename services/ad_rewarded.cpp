#include "services/ad_rewarded.h"

#include "engine/core/random.h"
#include "services/ad_wrapper.h"
#include "services/stats_wrapper.h"

namespace Korvel {

namespace {
void Fire(std::function<void()>& aCallback) {
    if (!aCallback) return;
    auto callback = std::move(aCallback);
    aCallback = nullptr;
    callback();
}
}  // namespace

AdRewarded::AdRewarded(AdWrapper& aFacade) : _facade(&aFacade) {
    AdWrapper::Log("Rewarded Initialized.");
}

AdRewarded::~AdRewarded() {
    if (_pauseSubscribed) AdWrapper::EventPause.remove(this, &AdRewarded::AppPauseHandler);
}

AdRewarded& AdRewarded::Show() {
    return ShowPlace("Unnamed");
}

AdRewarded& AdRewarded::ShowPlace(const std::string& aPlace) {
    _isRewarded = false;
    _placeName = aPlace;
    AdWrapper::Log("Rewarded show on `" + _placeName + "`.");
    if (_facade) _facade->startRoutine(WaitShow());
    return *this;
}

anvil::Routine AdRewarded::WaitShow() {
    co_await anvil::Wait::RealSeconds(0.1f);
}

AdRewarded& AdRewarded::OnReady(Callback aCallback) {
    _onReady = std::move(aCallback);
    return *this;
}
AdRewarded& AdRewarded::OnOpened(Callback aCallback) {
    _onOpened = std::move(aCallback);
    return *this;
}
AdRewarded& AdRewarded::OnClosed(Callback aCallback) {
    _onClosed = std::move(aCallback);
    return *this;
}
AdRewarded& AdRewarded::OnSuccess(Callback aCallback) {
    _onSuccess = std::move(aCallback);
    return *this;
}
AdRewarded& AdRewarded::OnFailure(Callback aCallback) {
    _onFailure = std::move(aCallback);
    return *this;
}
AdRewarded& AdRewarded::OnClick(Callback aCallback) {
    _onClick = std::move(aCallback);
    return *this;
}

void AdRewarded::AvailabilityChangedHandler(bool aCanShowAd) {
    _isReady = aCanShowAd;
    if (aCanShowAd) {
        EventReady.invoke();
        Fire(_onReady);
    }
    AdWrapper::Log(std::string("Rewarded Availability is Changed, IsReady = ") +
                   (aCanShowAd ? "True" : "False"));
}

void AdRewarded::RewardText(std::string aText) {
    _rewardData = std::move(aText);
    _isRewarded = true;
}

void AdRewarded::OpenedHandler() {
    EventOpened.invoke();
    Fire(_onOpened);
    AdWrapper::Log("Rewarded is Opened.");
}

void AdRewarded::StartedHandler() {
    StatsWrapper::StartTimer(_placeName);
    if (!_pauseSubscribed) AdWrapper::EventPause.add(this, &AdRewarded::AppPauseHandler);
    _pauseSubscribed = true;
    AdWrapper::Log("Rewarded is Started.");
}

void AdRewarded::AppPauseHandler(bool aPaused) {
    if (aPaused)
        StatsWrapper::PauseTimer(_placeName);
    else
        StatsWrapper::ResumeTimer(_placeName);
}

void AdRewarded::EndedHandler() {
    AdWrapper::Log("Rewarded is Ended.");
}

void AdRewarded::ClickedHandler(const std::string&) {
    EventClick.invoke();
    Fire(_onClick);
    AdWrapper::Track(AdId::AdRewardClick, "place", _placeName);
    AdWrapper::Log("Rewarded is Clicked. Place: " + _placeName + ".");
}

void AdRewarded::ClosedHandler() {
    if (_isRewarded) {
        EventSuccess.invoke();
        Fire(_onSuccess);
        AdWrapper::Log("Rewarded is Recieved: " + _rewardData + ".");
    } else {
        EventFailure.invoke();
        Fire(_onFailure);
    }
    EventClosed.invoke();
    Fire(_onClosed);
    AdWrapper::SetLastInterstitialTime(AdWrapper::RealTime());
    if (_pauseSubscribed) AdWrapper::EventPause.remove(this, &AdRewarded::AppPauseHandler);
    _pauseSubscribed = false;
    AdWrapper::Log("Rewarded is Closed.");
}

anvil::Routine AdRewarded::DebugLoadRewarded() {
    return DebugLoadFor(_alive);
}

anvil::Routine AdRewarded::DebugLoadFor(std::weak_ptr<const bool> aAlive) {
    co_await anvil::Wait::RealSeconds(anvil::Random::range(20.0f, 30.0f));
    if (aAlive.expired()) co_return;
    AvailabilityChangedHandler(true);
}

}  // namespace Korvel
