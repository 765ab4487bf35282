#include "services/ad_banner.h"

#include "services/ad_interstitial.h"
#include "services/ad_wrapper.h"

namespace Korvel {

AdBanner::AdBanner(AdWrapper& aFacade) : _facade(&aFacade) {
    AdWrapper::Log("AdBanner Init");
}

void AdBanner::PresentedHandler() {
    _isVisible = true;
    AdWrapper::Log("Banner Presented.");
    EventPresented.invoke();
}

void AdBanner::DismissedHandler() {
    _isVisible = false;
    AdWrapper::Log("Banner Dismissed.");
    EventDismissed.invoke();
}

void AdBanner::ClickedHandler() {
    AdWrapper::Log("Banner is clicked.");
}

void AdBanner::LeftApplicationHandler() {
    AdWrapper::Log("Banner is Application Left.");
}

anvil::Routine AdBanner::WaitReload() {
    return WaitReloadFor(_alive);
}

anvil::Routine AdBanner::WaitReloadFor(std::weak_ptr<const bool> aAlive) {
    if (aAlive.expired()) co_return;
    ++_retryAttempt;
    co_await anvil::Wait::RealSeconds(AdInterstitial::ReloadDelay(_retryAttempt));
    if (aAlive.expired()) co_return;
    Request(false);
}

anvil::Routine AdBanner::DebugLoadBanner() {
    co_await anvil::Wait::RealSeconds(5.0f);
}

}  // namespace Korvel
