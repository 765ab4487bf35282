// AdBanner: the banner object of the advertising facade (AdWrapper::Banner()). It tracks whether a
// banner is on screen and tells listeners when one is presented or dismissed; the ad network's
// notifications enter through the handler operations. With no ad network connected, Show, Hide,
// Request and Destroy do nothing and IsVisible stays false.
#pragma once

#include <memory>

#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"

namespace Korvel {

class AdWrapper;

class AdBanner {
public:
    explicit AdBanner(AdWrapper& aFacade);

    anvil::Event<> EventPresented, EventDismissed;

    bool IsVisible() const { return _isVisible; }
    int RetryCount() const { return _retryAttempt; }

    AdBanner& Show() { return *this; }
    AdBanner& Hide() { return *this; }
    AdBanner& Request(bool = false) { return *this; }
    AdBanner& Destroy() { return *this; }

    void PresentedHandler();
    void DismissedHandler();
    void ClickedHandler();
    void LeftApplicationHandler();

    anvil::Routine WaitReload();
    anvil::Routine DebugLoadBanner();

private:
    // Runs on the facade's object, which may outlive this one: ends once aAlive is gone.
    anvil::Routine WaitReloadFor(std::weak_ptr<const bool> aAlive);
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    anvil::Ref<AdWrapper> _facade;
    bool _isVisible = false;
    int _retryAttempt = 0;
};

}  // namespace Korvel
