#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// One entry of a ZIP archive as written. The writer takes every field as given, so tests can
// make hostile archives (absolute or ".." names, links, huge entries) as easily as good ones.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;  // stored otherwise
    // Written with a Unix "version made by" and this mode in the external attributes (for
    // example 0120777 for a symbolic link whose target is `data`).
    std::optional<uint32_t> unixMode;
};

// The bytes of a ZIP archive holding `entries` in order. Deterministic: fixed time stamps and
// attributes, so the same entries always give the same bytes (and the same digest).
std::string buildZip(const std::vector<ZipEntry>& entries);

// MD5 over `bytes` followed by `salt`, as 32 lower-case hex digits: the digest of a package
// archive, of its "config.json" and of every file the manifest lists.
std::string saltedDigest(const std::string& bytes, const std::string& salt);

// An offline package: its files and its manifest lists.
struct PackageContents {
    std::map<std::string, std::string> files;  // path inside the package -> bytes
    std::vector<std::string> dirs;
    std::vector<std::string> deleteFiles;
    std::vector<std::string> deleteDirs;
    // The files the manifest's "md5" map lists (path -> bytes); `files` when absent. An
    // incremental package lists the whole merged result, not only what it carries.
    std::optional<std::map<std::string, std::string>> listedFiles;
    bool deflate = false;
};

// "config.json" of a package: {"md5": {path: digest}, "dirs", "deleteFiles", "deleteDirs"}.
std::string packageManifest(const PackageContents& contents, const std::string& salt);
// The archive: "config.json", "config.md5" (the digest of config.json, no line end), then the
// files in path order.
std::string buildPackageArchive(const PackageContents& contents, const std::string& salt);

// The files of a package after it has been applied over `base`: the deletions of `next` (files,
// then folders with everything under them), then its files.
std::map<std::string, std::string> mergedFiles(const std::map<std::string, std::string>& base,
                                               const PackageContents& next);

}  // namespace standin
