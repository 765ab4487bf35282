#include "services/services_launch.h"

#include "engine/content/preferences.h"
#include "services/services_settings.h"

namespace Korvel {

namespace {
ServicesLaunch& Launch() {
    static ServicesLaunch launch;
    return launch;
}
}  // namespace

void ServicesLaunch::Set(ServicesLaunch aLaunch) {
    Launch() = std::move(aLaunch);
}
const ServicesLaunch& ServicesLaunch::Get() {
    return Launch();
}

std::filesystem::path ServicesLaunch::ResolvedDataDir() {
    if (!Launch().dataDir.empty()) return Launch().dataDir;
    if (const anvil::PreferencesStore* prefs = anvil::PreferencesStore::currentOrNull())
        return prefs->dataDir();
    return anvil::defaultDataDir();
}

std::filesystem::path ServicesLaunch::ResolvedSettingsFile() {
    if (!Launch().settingsFile.empty()) return Launch().settingsFile;
    return ResolvedDataDir() / std::string(ServicesSettings::kFileName);
}

}  // namespace Korvel
