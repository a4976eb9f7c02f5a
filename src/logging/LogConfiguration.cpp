/*
 * Turns the stored configuration dictionary into values the logging code can use, and decides
 * which folders it may touch. fromDictionary starts from the defaults and lets each usable entry
 * replace its own default; a folder text has to pass isAcceptableFolder and then foldersOverlap
 * against the other nine slots. Both checks look at text alone, so resolveInside also tests where
 * a folder really lies on disk. Folders are compared by whole path components, not by characters.
 */
#include "logging/LogConfiguration.h"

#include <algorithm>
#include <vector>

// The position is the type index that the other arrays, outputs and UploadLogFile::kPassOrder
// share: 0 access, 1 click, 2 run, 3 location, 4 common. Reordering one array alone would pair a
// type with another type's folder.
const std::array<std::string, LogConfiguration::kTypeCount> LogConfiguration::kKeywords = {
    "access", "click", "run", "location", "common"};
const std::array<std::string, LogConfiguration::kTypeCount> LogConfiguration::kTempPathKeys = {
    "accessLogTempPath", "clickLogTempPath", "runLogTempPath", "locationLogTempPath",
    "commonLogTempPath"};
const std::array<std::string, LogConfiguration::kTypeCount> LogConfiguration::kUploadPathKeys = {
    "accessLogUploadPath", "clickLogUploadPath", "runLogUploadPath", "locationLogUploadPath",
    "commonLogUploadPath"};
const std::array<std::string, LogConfiguration::kTypeCount> LogConfiguration::kDefaultTempPaths = {
    "lozam/log/tmp/access", "lozam/log/tmp/click", "lozam/log/tmp/run", "lozam/log/tmp/location",
    "lozam/log/tmp/common"};
// A changed default must stay apart from the other nine, temporary ones included: fromDictionary
// tests the service's folders for overlap but takes the defaults as they are.
const std::array<std::string, LogConfiguration::kTypeCount> LogConfiguration::kDefaultUploadPaths =
    {"lozam/log/upload/access", "lozam/log/upload/click", "lozam/log/upload/run",
     "lozam/log/upload/location", "lozam/log/upload/common"};

namespace {

// Counted in bytes, so text outside ASCII reaches it with fewer characters; 200 passes, 201 is
// refused.
constexpr size_t kMaxFolderLength = 200;

// Keeps empty parts so that callers can detect stray slashes: "a/" gives "a" and "", "/a" gives ""
// and "a", and an empty text gives one empty part.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// A positive number of the dictionary, else the default.
int32_t positive(const platform::Value& dict, const std::string& key, int32_t fallback) {
    const auto it = dict.find(key);
    if (it == dict.end() || it->is_null()) return fallback;
    const int32_t value = platform::intValue(*it);
    return value > 0 ? value : fallback;
}

// The number of the dictionary, 0 and below included (the service's off-switch), else the
// default when it is missing.
int32_t present(const platform::Value& dict, const std::string& key, int32_t fallback) {
    const auto it = dict.find(key);
    if (it == dict.end() || it->is_null()) return fallback;
    return platform::intValue(*it);
}

// A missing or null switch counts as on. Other numbers pass unchanged: a 2 stays 2, which is not
// on, since on means exactly 1.
int32_t outputSwitch(const platform::Value& dict, const std::string& key) {
    const auto it = dict.find(key);
    if (it == dict.end() || it->is_null()) return 1;
    return platform::intValue(*it);
}

}  // namespace

LogConfiguration LogConfiguration::defaults() {
    return LogConfiguration();
}

bool LogConfiguration::isAcceptableFolder(const std::string& folder) {
    if (folder.empty() || folder.size() > kMaxFolderLength) return false;
    for (const char ch : folder) {
        // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would fail the
        // test for control characters without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    }
    const auto parts = components(folder);
    const auto root = components(kLogRoot);
    // Strictly below the root: at least one component more.
    if (parts.size() <= root.size()) return false;
    // The size check above keeps this from reading past the end of parts. "lozam/logs/run" fails
    // here, because "logs" is not "log".
    if (!std::equal(root.begin(), root.end(), parts.begin())) return false;
    // An empty part means a leading, doubled or trailing slash: "lozam/log/" splits into three
    // parts and gets this far, but its last part is empty.
    return std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
        return part.empty() || part == "." || part == "..";
    });
}

// Compares as many components as the shorter path has. "lozam/log/tmp" overlaps
// "lozam/log/tmp/run", while "lozam/log/tmp/run" and "lozam/log/tmp/run2" stay apart although one
// text begins with the other.
bool LogConfiguration::foldersOverlap(const std::string& a, const std::string& b) {
    const auto pa = components(a);
    const auto pb = components(b);
    const size_t n = std::min(pa.size(), pb.size());
    return std::equal(pa.begin(), pa.begin() + static_cast<std::ptrdiff_t>(n), pb.begin());
}

LogConfiguration LogConfiguration::fromDictionary(const platform::Value& dict) {
    LogConfiguration config;
    if (!dict.is_object()) return config;
    config.fileSize = positive(dict, "fileSize", kDefaultFileSize);
    // 0 or less switches off timed rotation, the upload timer and the upload passes.
    config.fileInterTime = present(dict, "fileInterTime", kDefaultFileInterTime);
    config.uploadInterTime = present(dict, "uploadInterTime", kDefaultUploadInterTime);
    config.uploadFileTimes = present(dict, "uploadFileTimes", kDefaultUploadFileTimes);
    config.fileAgingTime = positive(dict, "fileAgingTime", kDefaultFileAgingTime);
    config.outputs = {outputSwitch(dict, "isAccessLogOutPut"),
                      outputSwitch(dict, "isClickLogOutPut"), 1,
                      outputSwitch(dict, "isLocationLogOutPut"), 1};

    // Ten slots, temporary folders first; each starts at its default, which never overlap. A
    // folder of the service replaces its default only when it is acceptable and overlaps none
    // of the other nine as they stand, so the ten stay apart.
    std::array<std::string*, 2 * kTypeCount> slots;
    std::array<const std::string*, 2 * kTypeCount> keys;
    for (int t = 0; t < kTypeCount; ++t) {
        slots[t] = &config.tempPaths[t];
        keys[t] = &kTempPathKeys[t];
        slots[kTypeCount + t] = &config.uploadPaths[t];
        keys[kTypeCount + t] = &kUploadPathKeys[t];
    }
    // Slot order matters: a candidate meets the folders already accepted and the defaults of slots
    // not yet handled. An access folder "lozam/log/tmp/click" is refused even if the click folder
    // moves elsewhere later in the loop.
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto it = dict.find(*keys[i]);
        if (it == dict.end() || !it->is_string()) continue;
        const std::string candidate = it->get<std::string>();
        if (!isAcceptableFolder(candidate)) continue;
        bool clash = false;
        for (size_t j = 0; j < slots.size() && !clash; ++j) {
            // A slot is not compared with itself, so a folder may lie inside the default it
            // replaces.
            clash = j != i && foldersOverlap(candidate, *slots[j]);
        }
        if (!clash) *slots[i] = candidate;
    }
    return config;
}

std::optional<std::filesystem::path> LogConfiguration::resolveInside(
    const std::filesystem::path& documents, const std::string& relative) {
    if (!isAcceptableFolder(relative)) return std::nullopt;
    std::error_code ec;
    // The documents folder is resolved too; otherwise a link on the way to it would make each
    // comparison below fail.
    const std::filesystem::path realDocuments = std::filesystem::weakly_canonical(documents, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path root = realDocuments / "lozam" / "log";
    const std::filesystem::path real = std::filesystem::weakly_canonical(documents / relative, ec);
    if (ec) return std::nullopt;
    // Component-wise: real must be root followed by at least one component.
    auto r = root.begin();
    auto p = real.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == real.end() || *p != *r) return std::nullopt;
    }
    // A link that leads back to the log root itself ends here and is refused.
    if (p == real.end()) return std::nullopt;
    return documents / relative;
}
