#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Why `file` cannot be opened for reading, for a message after "cannot read FILE: ":
// "it does not exist", "it is a folder", "permission denied", ... ("" when it can be opened).
std::string whyUnreadable(const std::filesystem::path& file);

}  // namespace platform
