/*
 * Finds the reason by checking the file's type and then actually trying to open it.
 */
#include "platform/foundation/FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

namespace platform {

std::string whyUnreadable(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "it does not exist";
    // Tested before open(), which succeeds on a folder when only reading is asked for.
    if (status.type() == std::filesystem::file_type::directory) return "it is a folder";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    // Read errno before any other call can overwrite it.
    std::string reason = std::generic_category().message(errno);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

}  // namespace platform
