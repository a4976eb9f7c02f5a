#include "core/Database.h"

#include <filesystem>

#include "platform/foundation/Sandbox.h"

std::string Database::dataFilePath() {
    return dataDirFilePath("sqlite.data");
}

std::string Database::dataDirFilePath(const std::string& name) {
    // relative_path keeps a leading "/" in the name from replacing the folder.
    return (platform::Sandbox::documents() / std::filesystem::path(name).relative_path()).string();
}
