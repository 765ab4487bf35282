#include "services/internal/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Korvel::detail {

using nlohmann::json;

bool ParseDocument(std::string_view aText, json& aOut, std::string& aWhy, int aMaxNesting) {
    // One pass over the text before the parser sees it: strings are skipped, brackets counted.
    int depth = 0;
    for (std::size_t i = 0; i < aText.size(); ++i) {
        const char c = aText[i];
        if (c == '"') {
            for (++i; i < aText.size() && aText[i] != '"'; ++i)
                if (aText[i] == '\\') ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > aMaxNesting) {
                aWhy = "nested deeper than " + std::to_string(aMaxNesting) + " levels";
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        aOut = json::parse(aText.begin(), aText.end());
    } catch (const json::parse_error& e) {
        // Only the position: the parser's own message quotes the text, which may hold a key.
        aWhy = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
        return false;
    } catch (const json::exception&) {
        aWhy = "not valid JSON (a number out of range)";
        return false;
    }
    return true;
}

ReadStatus ReadBoundedFile(const std::filesystem::path& aFile, std::size_t aLimit, std::string& aText,
                           std::string& aWhy) {
    aText.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer; the type is checked on the
    // open descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(aFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        aWhy = std::string("cannot be read: ") + std::strerror(errno);
        return ReadStatus::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        aWhy = "is not a regular file";
        return ReadStatus::Refused;
    }
    if (static_cast<unsigned long long>(st.st_size) > aLimit) {
        ::close(fd);
        aWhy = "is larger than " + std::to_string(aLimit) + " bytes";
        return ReadStatus::Refused;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            aWhy = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return ReadStatus::Refused;
        }
        if (n == 0) break;
        aText.append(buf, static_cast<std::size_t>(n));
        if (aText.size() > aLimit) {  // grew while being read
            ::close(fd);
            aText.clear();
            aWhy = "is larger than " + std::to_string(aLimit) + " bytes";
            return ReadStatus::Refused;
        }
    }
    ::close(fd);
    return ReadStatus::Read;
}

}  // namespace Korvel::detail
