#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

// The application bundle: a folder of resources (default lists, images, shipped packages) and
// its Info.json of bundle keys.
class Bundle {
  public:
    static Bundle& main();
    // Points the main bundle at a resources folder. Until then it is $TIVOLA_RESOURCES, or
    // nothing (every look-up answers nothing).
    static void setResourcesPath(const std::filesystem::path& path);
    // A second folder looked in when the resources folder lacks a resource: what the build
    // makes (the shipped package archives). None until set; nothing drops it again.
    static void setGeneratedResourcesPath(std::optional<std::filesystem::path> path);

    std::filesystem::path resourcesPath() const;
    // The file "<name>.<type>" ("<name>" when `type` is empty) in the resources folder, else in
    // the generated resources folder, when it exists. A name may hold sub-folders but never leaves
    // the folder.
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type) const;
    // The parsed contents of "<name>.json"; nothing when missing or not JSON.
    std::optional<Value> jsonResource(const std::string& name) const;
    // A key of Info.json as text (numbers in decimal); nothing when missing.
    std::optional<std::string> infoValue(const std::string& key) const;
    // CFBundleShortVersionString ("" when missing).
    std::string shortVersion() const;

  private:
    Bundle() = default;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> path_;
    std::optional<std::filesystem::path> generatedPath_;
};

}  // namespace platform
