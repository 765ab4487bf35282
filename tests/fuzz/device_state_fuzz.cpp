// Fuzz target: services_device.json, the device's analytics id and its number of sessions. The
// reader either refuses the file with a reason (the game then keeps it aside and makes a new id)
// or gives an id of at most 64 characters and a session count the next start can add one to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/service_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string id, why;
    std::int64_t sessions = -1;
    if (!Korvel::detail::ReadDeviceState(text, id, sessions, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (id.empty() || id.size() > 64 || sessions < 0 || sessions > (std::int64_t(1) << 40)) std::abort();
    return 0;
}
