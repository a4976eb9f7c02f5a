/*
 * Finds resource files under up to two root folders and reads the JSON ones. Look-ups build on
 * each other: shortVersion asks infoValue, which parses Info.json through jsonResource, which gets
 * its path from pathForResource. Nothing parsed is kept, so each look-up reads the file again. The
 * two roots are the only shared state and are guarded by the mutex.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

Bundle& Bundle::main() {
    // Allocated on first use and not deleted, so code that runs during static destruction can
    // still reach it.
    static Bundle* bundle = new Bundle();
    return *bundle;
}

void Bundle::setResourcesPath(const std::filesystem::path& path) {
    Bundle& bundle = main();
    std::lock_guard lock(bundle.mutex_);
    bundle.path_ = path;
}

void Bundle::setGeneratedResourcesPath(std::optional<std::filesystem::path> path) {
    Bundle& bundle = main();
    std::lock_guard lock(bundle.mutex_);
    bundle.generatedPath_ = std::move(path);
}

std::filesystem::path Bundle::resourcesPath() const {
    std::lock_guard lock(mutex_);
    if (path_) return *path_;
    const char* env = std::getenv("TIVOLA_RESOURCES");
    return env ? std::filesystem::path(env) : std::filesystem::path();
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    if (name.empty()) return std::nullopt;
    std::string fileName = name;
    // Type "json" and type ".json" both turn "Info" into "Info.json".
    if (!type.empty()) fileName += (type.front() == '.' ? "" : ".") + type;
    const std::filesystem::path relative(fileName);
    // Joining an absolute path to a root with "/" would discard the root, so such a name is
    // refused here.
    if (relative.is_absolute()) return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    // Copied in a scope of its own because resourcesPath locks the same non-recursive mutex;
    // holding the lock across the loop below would deadlock.
    std::optional<std::filesystem::path> generated;
    {
        std::lock_guard lock(mutex_);
        generated = generatedPath_;
    }
    for (const auto& root : {resourcesPath(), generated.value_or(std::filesystem::path())}) {
        // An unset root is empty, and joining to it would search the working directory.
        if (root.empty()) continue;
        auto path = root / relative;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

std::optional<Value> Bundle::jsonResource(const std::string& name) const {
    auto path = pathForResource(name, "json");
    if (!path) return std::nullopt;
    auto text = readFile(*path);
    if (!text) return std::nullopt;
    return parseJson(*text);
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
    auto info = jsonResource("Info");
    if (!info || !info->is_object()) return std::nullopt;
    auto it = info->find(key);
    if (it == info->end() || it->is_null()) return std::nullopt;
    return describe(*it);
}

std::string Bundle::shortVersion() const {
    return infoValue("CFBundleShortVersionString").value_or("");
}

}  // namespace platform
