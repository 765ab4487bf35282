// The request bodies of the two analytics services, built from stored events: Amplitude's HTTP V2
// event API and GameAnalytics' REST collector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/outbox.h"

namespace Korvel::detail {

struct DeviceInfo {
    std::string deviceId;
    std::string appVersion = "0.1.0";
    std::string osName = "Linux";  // the distribution's name ("Debian"), from os-release
    std::string osVersion = "0";   // its version ("12")
    std::string kernel;            // the kernel's release ("6.1.0"), for Amplitude's device model
};

DeviceInfo CurrentDeviceInfo(std::string aDeviceId);

// {"api_key": KEY, "events": [...]}
std::string AmplitudeBody(const std::string& aApiKey, const DeviceInfo& aDevice,
                          const std::vector<Outbox::Row>& aRows, std::size_t aBegin, std::size_t aEnd);
// A JSON array of events; aServerOffsetSeconds corrects client_ts by what the init call reported.
std::string GameAnalyticsBody(const DeviceInfo& aDevice, const std::vector<Outbox::Row>& aRows,
                              std::size_t aBegin, std::size_t aEnd, std::int64_t aServerOffsetSeconds);
std::string GameAnalyticsInitBody(const DeviceInfo& aDevice);

}  // namespace Korvel::detail
