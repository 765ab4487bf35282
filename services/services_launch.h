// Where the services find their files: the data folder (the outbox, the device id, the remote
// values' cache) and the settings file. The program sets both from --data-dir and --services
// before the start scene is built; left empty, the data folder is the preferences store's and the
// settings file is <data dir>/services.json.
#pragma once

#include <filesystem>
#include <functional>

namespace Korvel {

struct ServicesLaunch {
    std::filesystem::path dataDir;
    std::filesystem::path settingsFile;
    // The clock (seconds) that paces the delivery's back-off and the pauses collectors ask for.
    // Empty: the steady clock; tests set one they drive.
    std::function<double()> deliveryClock;

    static void Set(ServicesLaunch aLaunch);
    static const ServicesLaunch& Get();
    // The folder and file that apply now, with the defaults filled in. Without a launch and
    // without a preferences store (a test that loads the start scene) there is no data folder:
    // the result is empty and nothing is stored.
    static std::filesystem::path ResolvedDataDir();
    static std::filesystem::path ResolvedSettingsFile();
};

}  // namespace Korvel
