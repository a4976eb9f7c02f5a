#include "platform/foundation/Sandbox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace platform {

namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_root;

// The application's files are its own, as on the phone: from here on every folder the process
// makes is 0700 and every file 0600 (SQLite, the logs, caches and downloads included), and the
// sandbox's own folders are made private even when an earlier run left them open.
void createFolders(const std::filesystem::path& root) {
    ::umask(077);
    std::error_code ec;
    constexpr auto kPrivate = std::filesystem::perms::owner_all;
    std::filesystem::create_directories(root, ec);
    std::filesystem::permissions(root, kPrivate, ec);
    for (const char* sub : {"Documents", "Library", "Library/Preferences", "Caches", "tmp"}) {
        std::filesystem::create_directories(root / sub, ec);
        std::filesystem::permissions(root / sub, kPrivate, ec);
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
