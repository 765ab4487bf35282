// A fuzz target's scratch folder under the temporary folder, one per process (named after the
// target and the process id), emptied at the first use and removed when the process exits, so
// neither the suite's corpus replays nor long fuzzing runs leave folders behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// The first call names the folder; every call in the program returns the same one.
inline const std::filesystem::path& ScratchDir(const char* aTarget) {
    namespace fs = std::filesystem;
    static const fs::path dir = [aTarget] {
        fs::path d = fs::temp_directory_path() /
                     ("cs_fuzz_" + std::string(aTarget) + "_" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    // Registered once the path is built: an exit handler registered while a static is still
    // being constructed runs after that static is gone, and would remove nothing.
    static const bool removedAtExit = [] {
        return std::atexit([] {
                   std::error_code ec;
                   fs::remove_all(dir, ec);
               }) == 0;
    }();
    (void)removedAtExit;
    return dir;
}

}  // namespace fuzz
