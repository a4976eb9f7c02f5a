#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h5/packages/CustomDelegate.h"
#include "platform/foundation/Value.h"

// Everything the offline-package pipeline and the web container do with files and transfers:
// MD5 texts, the salted file digest, unpacking, folder copy, guarded deletion, the resumable
// package download and the photo upload. Class operations only; the file operations run on the
// caller's thread, the two transfers report on the main thread.
class FileUtil {
  public:
    FileUtil() = delete;

    static inline const std::string kNoDigest = "ERROR GETTING FILE MD5";
    static inline const std::string kDownloadPageId = "file_util.view";
    static inline const std::string kDownloadRequestName = "下载离线包";
    // A download goes to "<archive><kPartialSuffix>" and becomes the archive when complete.
    static inline const std::string kPartialSuffix = ".part";
    // How long one package download may take in all; the rest continues on the next try.
    static constexpr std::chrono::minutes kDownloadDeadline{10};

    // MD5 of the text's UTF-8 bytes, 32 lower-case hex digits.
    static std::string md5(const std::string& text);
    // MD5 of the file's bytes followed by the digest salt (setting secrets.packageDigestSalt);
    // kNoDigest when the file cannot be read.
    static std::string md5ForFile(const std::string& path);

    // Unpacks every entry of the archive into `toDir` (created when missing). Refuses, and
    // returns false, at the first entry whose name is absolute, has a ".." component, holds a
    // backslash or NUL, or is anything but a plain file or folder (links, devices), at an entry
    // that would write through a link, when the unpacked bytes pass `maxUnpackedBytes` and when
    // the archive holds more than `maxEntries` entries; nothing is ever written outside `toDir`.
    // A damaged archive returns false; what was unpacked before stays for the caller to remove.
    // Without bounds, those of the settings (limits.packageUnpackedBytes, packageEntries).
    static bool unZipFile(const std::string& archive, const std::string& toDir);
    static bool unZipFile(const std::string& archive, const std::string& toDir,
                          uint64_t maxUnpackedBytes, uint64_t maxEntries);

    // True when `path` is absent or missing, or was removed with everything under it (a link is
    // removed, never followed).
    static bool deleteFile(const std::optional<std::string>& path);
    // deleteFile, but only for a path strictly inside `root` that reaches it through no link;
    // anything else returns false and deletes nothing.
    static bool deleteFileInside(const std::string& path, const std::string& root);
    // Creates the folder and its parents unless a folder is there.
    static void createPath(const std::string& path);
    // The same; the file-manager argument of the original has no counterpart here, since the
    // file system is reached through std::filesystem.
    static void createFolder(const std::string& path);
    // Every plain file under the folder, at any depth (links are left out).
    static std::vector<std::string> getFilepathlistOfType(const std::string& folder);
    // Copies `filePath` (inside `source`) to the same relative place under `toPath`, replacing a
    // file there. Returns false when it is not a plain file inside `source` or the copy failed.
    static bool copyFile(const std::string& source, const std::string& toPath,
                         const std::string& filePath);
    // Copies every file of `source` over `toPath` (others there stay). Returns false when there is
    // nothing to copy, and at the first failed copy.
    static bool copyFolder(const std::string& source, const std::string& toPath);

    // Downloads the archive to caches/<moduleId>/<pkgVersion>/<moduleId>.zip, resuming what an
    // earlier transfer left. The delegate, when it still exists, gets {"modleId": moudleId as
    // passed, "rc": "0" done or "2" failed}: a module id that is not decimal digits or a version
    // that is not one plain folder name fails at once; a reply that is not 2xx fails (a 416 for a
    // complete file ends in a full fetch and counts as done). A second call for the same file
    // while one runs joins it.
    static void downloadOffPkg(const std::string& url, const platform::Value& moudleId,
                               const std::string& pkgVersion,
                               const std::weak_ptr<CustomDelegate>& delegate);

    // Posts the bytes as the multipart part `resKey` (file name "image", "image/jpeg") with the
    // text fields of `uploadParamsInfo`; 90 s, login cookies. The delegate, when it still
    // exists, gets {"operationResult": "1", "uploadResult": the reply text} for any reply, or
    // {"2", ""} when none came.
    static void uploadRes(const std::string& url, const std::string& uploadRes,
                          const std::string& resKey, const platform::Value& uploadParamsInfo,
                          const std::weak_ptr<CustomDelegate>& delegate);

    // One folder name: not empty, not "." or "..", without "/", "\" or NUL.
    static bool isPlainPathComponent(const std::string& text);
    // A module id as a folder name: its text form when that is decimal digits only.
    static std::optional<std::string> moduleIdComponent(const platform::Value& moduleId);
    // A relative path that stays below its folder: not empty, not absolute, no ".." component,
    // no "\" or NUL, and naming something below the folder (not the folder itself).
    static bool isSafeRelativePath(const std::string& relative);
};
