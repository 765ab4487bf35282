#include "services/services_module.h"

#include "services/stats_wrapper.h"

namespace Korvel {

void ServicesModule::onInput(anvil::Engine&) {
    StatsWrapper::PumpNotices();
}

void ServicesModule::onShutdown(anvil::Engine&) {
    StatsWrapper::Shutdown();
}

}  // namespace Korvel
