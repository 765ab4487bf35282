#include "services/ad_interstitial.h"

#include "engine/core/engine.h"
#include "services/ad_wrapper.h"
#include "services/stats_wrapper.h"

namespace Korvel {

namespace {
void Fire(std::function<void()>& aCallback) {
    if (!aCallback) return;
    auto callback = std::move(aCallback);
    aCallback = nullptr;  // cleared before it runs, so it may set the next one
    callback();
}
}  // namespace

AdInterstitial::AdInterstitial(AdWrapper& aFacade) : _facade(&aFacade) {
    AdWrapper::Log("Interstitial Initialized.");
}

AdInterstitial& AdInterstitial::Request(bool) {
    return *this;
}

AdInterstitial::~AdInterstitial() {
    if (_pauseSubscribed) AdWrapper::EventPause.remove(this, &AdInterstitial::AppPauseHandler);
}

AdInterstitial& AdInterstitial::Show() {
    return ShowPlace("Unnamed");
}

AdInterstitial& AdInterstitial::ShowPlace(const std::string& aPlace) {
    _placeName = aPlace;
    AdWrapper::Log("Show interstitial in `" + _placeName + "` place.");
    if (_facade) _facade->startRoutine(WaitShow());
    return *this;
}

anvil::Routine AdInterstitial::WaitShow() {
    co_await anvil::Wait::RealSeconds(0.1f);
}

AdInterstitial& AdInterstitial::OnReady(Callback aCallback) {
    _onReady = std::move(aCallback);
    return *this;
}
AdInterstitial& AdInterstitial::OnOpened(Callback aCallback) {
    _onOpened = std::move(aCallback);
    return *this;
}
AdInterstitial& AdInterstitial::OnClosed(Callback aCallback) {
    _onClosed = std::move(aCallback);
    return *this;
}

void AdInterstitial::ReadyHandler() {
    _isReady = true;
    Fire(_onReady);
    EventReady.invoke();
    AdWrapper::Log("Interstitial is Ready.");
    _retryAttempt = 0;
}

void AdInterstitial::OpenedHandler() {
    AdWrapper::Log("Interstitial is Opened.");
}

void AdInterstitial::ShowSucceededHandler() {
    EventOpened.invoke();
    Fire(_onOpened);
    _isReady = false;
    AdWrapper::Track(AdId::AdInterShow, "place", _placeName);
    AdWrapper::Log("Interstitial is Showed.");
    StatsWrapper::StartTimer(_placeName);
    // One subscription per ad on screen, dropped at its close, so pauses do not pile up handlers.
    if (!_pauseSubscribed) AdWrapper::EventPause.add(this, &AdInterstitial::AppPauseHandler);
    _pauseSubscribed = true;
}

void AdInterstitial::AppPauseHandler(bool aPaused) {
    if (aPaused)
        StatsWrapper::PauseTimer(_placeName);
    else
        StatsWrapper::ResumeTimer(_placeName);
}

void AdInterstitial::ClosedHandler() {
    Fire(_onClosed);
    EventClosed.invoke();
    AdWrapper::SetLastInterstitialTime(AdWrapper::RealTime());
    if (_pauseSubscribed) AdWrapper::EventPause.remove(this, &AdInterstitial::AppPauseHandler);
    _pauseSubscribed = false;
    AdWrapper::Log("Interstitial is Closed.");
}

void AdInterstitial::ClickedHandler() {
    AdWrapper::Track(AdId::AdInterClick, "place", _placeName);
    AdWrapper::Log("InterstitialAd is clicked.");
}

float AdInterstitial::ReloadDelay(int aAttempt) {
    const int exponent = aAttempt < 6 ? aAttempt : 6;
    return static_cast<float>(1 << (exponent < 0 ? 0 : exponent));
}

anvil::Routine AdInterstitial::WaitReload() {
    return WaitReloadFor(_alive);
}
anvil::Routine AdInterstitial::DebugLoadInterstitial() {
    return DebugLoadFor(_alive);
}
anvil::Routine AdInterstitial::DebugWatchInterstitial() {
    return DebugWatchFor(_alive);
}

anvil::Routine AdInterstitial::WaitReloadFor(std::weak_ptr<const bool> aAlive) {
    if (aAlive.expired()) co_return;
    ++_retryAttempt;
    co_await anvil::Wait::RealSeconds(ReloadDelay(_retryAttempt));
    if (aAlive.expired()) co_return;
    Request(false);
}

anvil::Routine AdInterstitial::DebugLoadFor(std::weak_ptr<const bool> aAlive) {
    co_await anvil::Wait::RealSeconds(2.0f);
    if (aAlive.expired()) co_return;
    ReadyHandler();
}

anvil::Routine AdInterstitial::DebugWatchFor(std::weak_ptr<const bool> aAlive) {
    if (aAlive.expired()) co_return;
    EventOpened.invoke();
    const float total = kDebugWatchSeconds;
    float watched = 0;
    while (watched < total) {
        watched += anvil::Engine::current().time().unscaledDeltaTime();
        EventDebugWatching.invoke(watched, total);
        co_await anvil::Wait::NextFrame();
        if (aAlive.expired()) co_return;
    }
    EventDebugWatching.invoke(total, total);
    EventDebugHide.invoke();
    ClosedHandler();
}

}  // namespace Korvel
