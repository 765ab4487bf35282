// A test's scratch folder under the temporary folder: emptied when made, removed with everything in
// it when it goes. Declare it before whatever writes into it (a preferences store saves when it is
// destroyed), so that it goes after them and nothing is left behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testing_util {

class ScratchDir {
public:
    // Named "craftstrike-<name>-<process id>-<serial>", so that neither parallel test processes nor
    // two worlds alive at once in one test share one.
    explicit ScratchDir(const std::string& aName)
        : path_(
              std::filesystem::temp_directory_path() /
              ("craftstrike-" + aName + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }

private:
    static int& made() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

}  // namespace testing_util
