#include "platform/foundation/Sandbox.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace platform {

namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_root;

void createFolders(const std::filesystem::path& root) {
    std::error_code ec;
    for (const char* sub : {"Documents", "Library/Preferences", "Caches", "tmp"}) {
        std::filesystem::create_directories(root / sub, ec);
    }
}

std::filesystem::path defaultRoot() {
    if (const char* home = std::getenv("TIVOLA_HOME"); home && *home) return home;
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".tivola";
    }
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    return (ec ? std::filesystem::path("/tmp") : tmp) / "tivola";
}

std::filesystem::path currentRoot() {
    std::lock_guard lock(g_mutex);
    if (!g_root) {
        g_root = defaultRoot();
        createFolders(*g_root);
    }
    return *g_root;
}

}  // namespace

void Sandbox::setRoot(const std::filesystem::path& root) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(root, ec);
    std::lock_guard lock(g_mutex);
    g_root = ec ? root : absolute;
    createFolders(*g_root);
}

std::filesystem::path Sandbox::root() {
    return currentRoot();
}
std::filesystem::path Sandbox::documents() {
    return currentRoot() / "Documents";
}
std::filesystem::path Sandbox::library() {
    return currentRoot() / "Library";
}
std::filesystem::path Sandbox::preferences() {
    return currentRoot() / "Library" / "Preferences";
}
std::filesystem::path Sandbox::caches() {
    return currentRoot() / "Caches";
}
std::filesystem::path Sandbox::tmp() {
    return currentRoot() / "tmp";
}

}  // namespace platform
