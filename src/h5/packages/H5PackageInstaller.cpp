/*
 * Installs offline packages, either from archives shipped in the app bundle or from downloaded
 * ones. An install is queued with installH5PackThread and then runs on one named serial queue: the
 * archive's digest is compared, it is unpacked, the result is built and checked in a staging
 * folder, and that folder is renamed to its version folder. Success then updates the store of
 * installed packages and removes what is no longer needed, while failure removes the leftovers.
 * Both ends post a status notification and write run records. The folders are derived from module
 * id and version, so two installs of the same pair work in the same places.
 */
#include "h5/packages/H5PackageInstaller.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "core/GlobalSets.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "core/StringUtil.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/FileUtil.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "logging/ZamLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

#include "h5/packages/DealModuleAndH5Package.h"

namespace fs = std::filesystem;

namespace {

// An empty file and a failed read both return an empty text, so callers have to tell them apart by
// `error`, which is cleared on success. Binary mode keeps line endings as they are on disk.
std::string readText(const fs::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "The file “" + file.filename().string() + "” couldn’t be opened.";
        return std::string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is tested. Copying an empty file inserts no characters and sets the
    // fail bit on `text`, which is no error here.
    if (in.bad()) {
        if (error) *error = "The file “" + file.filename().string() + "” couldn’t be read.";
        return std::string();
    }
    if (error) error->clear();
    return text.str();
}

bool readable(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return static_cast<bool>(in);
}

// Builds root/id/version, for example root/12/1.2.0 for module 12. The results are handed to
// recursive copies and deletions, so an id or version that could not be a single folder name gives
// nothing instead of a path.
std::optional<std::string> packFolder(const fs::path& root, const platform::Value& moduleId,
                                      const std::string& version) {
    const auto id = FileUtil::moduleIdComponent(moduleId);
    if (!id || !FileUtil::isPlainPathComponent(version)) return std::nullopt;
    return (root / *id / version).string();
}

// The order differs from ZamWriteRunLog: here level comes before location and both are last, there
// location comes before the times. They are all texts, so the compiler would not notice a swap.
void writeInstallRecord(const std::string& pageId, const std::string& content,
                        const std::string& requestName, const std::string& beginTime,
                        const std::string& endTime, const std::string& level,
                        const std::string& location) {
    ZamLog::LogGetLogEntity().ZamWriteRunLog(pageId, content, requestName, std::string(), location,
                                             beginTime, endTime, std::string(), level);
}

std::string requestText(const DealModuleAndH5Package::InstallRequest& request) {
    return "moduleId=" + platform::describe(request.moduleId) +
           "&packVersion=" + request.packVersion +
           "&sourceFlag=" + std::to_string(request.sourceFlag);
}

// Moves a built and checked staging folder to its version folder, replacing what is there.
bool putInPlace(const std::string& staging, const std::string& target) {
    const std::string root = DealModuleAndH5Package::cacheRoot();
    // Renaming a folder onto one that has contents fails, so the old target has to go first.
    if (!FileUtil::deleteFileInside(target, root)) return false;
    std::error_code ec;
    // A rename does not create missing parents, and on a module's first install its folder may not
    // exist yet. The error code is tested because the return value is also false when the folder
    // is already there.
    fs::create_directories(fs::path(target).parent_path(), ec);
    if (ec) return false;
    // Staging and target both lie under the cache root, so the finished folder moves as a whole,
    // with no file-by-file copy. Afterwards the staging folder no longer exists.
    fs::rename(staging, target, ec);
    return !ec;
}

// The archive an install takes; nothing when the source names none.
std::optional<std::string> archiveFor(const DealModuleAndH5Package::InstallRequest& request,
                                      const std::string& id) {
    // Two kinds of "no archive" are kept apart: an unknown source flag gives nothing, while a
    // known source whose archive cannot be located gives an empty text. runInstall reports the
    // first as an unpacking failure and the second as a digest failure.
    if (request.sourceFlag == DealModuleAndH5Package::kSourceShipped) {
        // A shipped archive is found by module id alone, for example "12.zip". Its name says
        // nothing of the version, so only the digest ties it to the version that was asked for.
        const auto shipped = platform::Bundle::main().pathForResource(id, "zip");
        return shipped ? shipped->string() : std::string();
    }
    if (request.sourceFlag == DealModuleAndH5Package::kSourceDownloaded) {
        const auto folder =
            DealModuleAndH5Package::getPackDownloadPath(request.moduleId, request.packVersion);
        return folder ? (fs::path(*folder) / (id + ".zip")).string() : std::string();
    }
    return std::nullopt;
}

// Runs the steps in order and stops at the first that fails, passing the text that names that step
// to dealPackAfterInstallFail. The version folder is not touched before putInPlace, when the
// content has already passed its checks.
void runInstall(const DealModuleAndH5Package::InstallRequest& request,
                const std::string& beginTime) {
    using D = DealModuleAndH5Package;
    auto fail = [&](const std::string& text) {
        D::dealPackAfterInstallFail(request, beginTime, text);
    };

    const auto id = FileUtil::moduleIdComponent(request.moduleId);
    const auto temp = D::getPackTempPath(request.moduleId, request.packVersion);
    const auto staging = D::getPackStagingPath(request.moduleId, request.packVersion);
    const auto target = D::getPackPath(request.moduleId, request.packVersion);
    // All four are needed below and are dereferenced there without a further test.
    if (!id || !temp || !staging || !target) return fail(D::kUnpackFailed);

    const auto archive = archiveFor(request, *id);
    if (!archive) return fail(D::kUnpackFailed);
    // The empty path is caught first, so no digest is taken of it. The expected value is the
    // salted digest, and a plain MD5 of the archive would not match.
    if (archive->empty() || FileUtil::md5ForFile(*archive) != request.md5ForPack) {
        return fail(request.sourceFlag == D::kSourceShipped ? D::kShippedDigestFailed
                                                            : D::kDownloadedDigestFailed);
    }

    const std::string root = D::cacheRoot();
    const bool full = platform::integerValue(request.packageType) == 0;
    // Nothing left from an earlier attempt may pass for part of this package. A full package is
    // unpacked straight into the staging folder; an update is unpacked beside the copy of the
    // installed version it changes.
    if (!FileUtil::deleteFileInside(*temp, root) || !FileUtil::deleteFileInside(*staging, root) ||
        !FileUtil::unZipFile(*archive, full ? *staging : *temp)) {
        return fail(D::kUnpackFailed);
    }

    if (full) {
        // A package without a file is refused as the copy of nothing was.
        if (FileUtil::getFilepathlistOfType(*staging).empty()) return fail(D::kFullCopyFailed);
        // config.json is checked before the resources because OffPkgCheckMd5 takes the resource
        // digests from that very file.
        if (!D::checkMd5ForConfigFile(*staging)) return fail(D::kFullConfigFailed);
        if (!D::OffPkgCheckMd5(*staging)) return fail(D::kFullResourceFailed);
        if (!putInPlace(*staging, *target)) return fail(D::kFullCopyFailed);
        return D::dealPackAfterInstallSuccess(request, beginTime, D::kFullSucceeded);
    }

    // An update is applied to the version the store names as installed. That folder is only read
    // here: deletions and new files go to its copy in staging, so a failure before putInPlace
    // leaves it as it was.
    const std::string installed =
        CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(
            request.moduleId);
    const auto base = D::getPackPath(request.moduleId, installed);
    if (!base || !FileUtil::copyFolder(*base, *staging)) return fail(D::kIncrementalCopyFailed);
    if (!D::handleDeleteFilePath(*temp, *staging)) return fail(D::kIncrementalDeleteFailed);
    // The checks run on the merged folder, not on the unpacked update, so files carried over from
    // the old version are also held to the digests of the manifest now in place.
    if (!D::checkMd5ForConfigFile(*staging)) return fail(D::kIncrementalConfigFailed);
    if (!D::OffPkgCheckMd5(*staging)) return fail(D::kIncrementalResourceFailed);
    if (!putInPlace(*staging, *target)) return fail(D::kIncrementalCopyFailed);
    D::dealPackAfterInstallSuccess(request, beginTime, D::kIncrementalSucceeded);
}

}  // namespace

void H5PackageInstaller::installLocalH5Pack() {
    const platform::Value installed =
        CurrentH5PackDB::currentH5PackDBInstance().getAllCurrentH5PackInfo();
    auto text = [](const platform::Value& entry, const char* key) {
        return platform::describeKey(entry, key);
    };
    if (installed.empty()) {
        // The latest-package list, which is the shipped list until the service sent one; an
        // entry that names another archive than the shipped one fails at its digest.
        const platform::Value latest = NewH5PackDB::newH5PackDBInstance().getAllNewH5PackInfo();
        if (!latest.is_array()) return;
        for (const platform::Value& entry : latest) {
            if (!entry.is_object() || !entry.contains("moduleId")) continue;
            // Package type "0" makes this a full install, which needs no earlier version to build
            // on.
            installH5PackThread(entry["moduleId"], text(entry, "packVersion"), "0", kSourceShipped,
                                text(entry, "md5ForPack"));
        }
        return;
    }
    const platform::Value shipped = platform::Bundle::main()
                                        .jsonResource(NewH5PackDB::kShippedList)
                                        .value_or(platform::Value::array());
    if (!shipped.is_array()) return;
    // Goes through the installed modules, not the shipped ones. With module 7 installed and 7 and
    // 9 shipped, only 7 can be queued here.
    for (const platform::Value& package : installed) {
        const int64_t moduleId = platform::integerValue(package["moduleId"]);
        const std::string version = text(package, "packVersion");
        for (const platform::Value& entry : shipped) {
            if (!entry.is_object() || !entry.contains("moduleId")) continue;
            // Ids are compared as integers, so a number in one list matches a text of digits in
            // the other.
            if (platform::integerValue(entry["moduleId"]) != moduleId) continue;
            // A result of 1 means that the shipped version is the newer one. The loop ends only
            // after something was queued: with 1.2.0 installed and 1.1.0 and 1.3.0 shipped for the
            // same module, the first entry is passed over and the second is installed.
            if (StringUtil::compareVersion(text(entry, "packVersion"), version) != 1) continue;
            installH5PackThread(entry["moduleId"], text(entry, "packVersion"), "0", kSourceShipped,
                                text(entry, "md5ForPack"));
            break;
        }
    }
}

void H5PackageInstaller::installH5PackThread(const platform::Value& moduleId,
                                             const std::string& packVersion,
                                             const platform::Value& packageType, int64_t sourceFlag,
                                             const std::string& md5ForPack) {
    // The values are copied into the request, and the request into the task, because the caller's
    // references may be gone when the queue gets to it. The serial queue also keeps installs from
    // overlapping while they read and change the same store and folders.
    InstallRequest request{moduleId, packVersion, packageType, sourceFlag, md5ForPack};
    platform::SerialQueue::named(kInstallQueueLabel).async([request] { installH5Pack(request); });
}

// The start time is taken once and handed through to the closing record, so that record spans the
// whole install.
void H5PackageInstaller::installH5Pack(const InstallRequest& request) {
    const std::string beginTime = GlobalSets::getCurrentTime();
    installStatusFlagNotification(kInstalling, request.moduleId);
    writeInstallRecord(kPageId, "安装离线包开始-" + requestText(request), kInstallRequestName,
                       beginTime, std::string(), "INFO", ZAM_LOCATION());
    try {
        runInstall(request, beginTime);
    } catch (const std::exception&) {
        dealPackAfterInstallFail(request, beginTime, kUnpackFailed);
    }
}

// Expects the package in its version folder already. The order matters: read the previous version,
// store the new record, announce it, and only then delete, so nothing old is removed while the
// store may still point to it.
void H5PackageInstaller::dealPackAfterInstallSuccess(const InstallRequest& request,
                                                     const std::string& beginTime,
                                                     const std::string& logContent) {
    auto& installedStore = CurrentH5PackDB::currentH5PackDBInstance();
    // Read before the store is updated, since afterwards it names the new version and the old
    // folder could not be found.
    const std::string previous = installedStore.getCurrentPackVersionByModuleId(request.moduleId);
    const platform::Value latest =
        NewH5PackDB::newH5PackDBInstance().getNewPackInfoByModuleId(request.moduleId);

    // What was installed, not what was announced; the address and hint only when the latest
    // record names this very version.
    platform::Value record = {{"moduleId", request.moduleId},
                              {"packVersion", request.packVersion},
                              {"packType", platform::integerValue(request.packageType)},
                              {"packUrl", ""},
                              {"downloadTip", 0},
                              {"md5ForPack", request.md5ForPack}};
    if (platform::describeKey(latest, "packVersion") == request.packVersion) {
        if (latest.contains("packUrl")) record["packUrl"] = platform::describe(latest["packUrl"]);
        if (latest.contains("downloadTip")) {
            record["downloadTip"] = platform::integerValue(latest["downloadTip"]);
        }
    }
    // Reads the manifest from the final version folder, so it works only after putInPlace.
    record["urlPrefix"] = getPrefixFromConfigFile(request.moduleId, request.packVersion);
    if (!installedStore.insertOrUpdateCurrentH5PackInfo(record)) {
        // The store still names the previous version: its folder stays and the new one goes,
        // and the next update check offers this version again.
        dealPackAfterInstallFail(request, beginTime, kRecordFailed);
        return;
    }
    installStatusFlagNotification(kInstalled, request.moduleId);

    const std::string root = cacheRoot();
    // Going from 1.1.0 to 1.2.0 deletes the 1.1.0 folder. When the same version is installed
    // again, the previous folder is the one just put in place and has to stay.
    if (previous != CurrentH5PackDB::kNoVersion && previous != request.packVersion) {
        if (const auto old = getPackPath(request.moduleId, previous)) {
            FileUtil::deleteFileInside(*old, root);
        }
    }
    // A shipped archive lies in the app bundle and is left alone. Downloads lie under the
    // sandbox's caches folder and not under the cache root, so the deletion is bounded by that
    // folder.
    if (request.sourceFlag == kSourceDownloaded) {
        if (const auto download = getPackDownloadPath(request.moduleId, request.packVersion)) {
            FileUtil::deleteFileInside(*download, platform::Sandbox::caches().string());
        }
    }
    // Holds the unpacked files of an update, while a full package goes straight to staging. The
    // results of these deletions are not looked at: the install already counts as done.
    if (const auto temp = getPackTempPath(request.moduleId, request.packVersion)) {
        FileUtil::deleteFileInside(*temp, root);
    }
    if (const auto staging = getPackStagingPath(request.moduleId, request.packVersion)) {
        FileUtil::deleteFileInside(*staging, root);
    }

    const std::string endTime = GlobalSets::getCurrentTime();
    // Two records are written for one success: this one names the request, the next carries only
    // the outcome text under another page id.
    writeInstallRecord(kPageId, "成功：" + logContent + "-" + requestText(request),
                       kInstallRequestName, beginTime, endTime, "INFO", ZAM_LOCATION());
    writeInstallRecord("DealModuleAndH5Package", logContent, std::string(), beginTime, endTime,
                       "INFO", ZAM_LOCATION());
}

// Reached from a failed step in runInstall, from a caught exception, and from
// dealPackAfterInstallSuccess when the store refuses the record.
void H5PackageInstaller::dealPackAfterInstallFail(const InstallRequest& request,
                                                  const std::string& beginTime,
                                                  const std::string& logContent) {
    installStatusFlagNotification(kInstallFailed, request.moduleId);
    // With any other source flag no archive was chosen and nothing was unpacked, so there is
    // nothing to remove.
    if (request.sourceFlag == kSourceShipped || request.sourceFlag == kSourceDownloaded) {
        const std::string root = cacheRoot();
        if (const auto temp = getPackTempPath(request.moduleId, request.packVersion)) {
            FileUtil::deleteFileInside(*temp, root);
        }
        if (const auto staging = getPackStagingPath(request.moduleId, request.packVersion)) {
            FileUtil::deleteFileInside(*staging, root);
        }
        // The installed version's folder stays.
        if (const auto target = getPackPath(request.moduleId, request.packVersion)) {
            const std::string installed =
                CurrentH5PackDB::currentH5PackDBInstance().getCurrentPackVersionByModuleId(
                    request.moduleId);
            // With 1.2.0 installed, a failed 1.3.0 loses its folder, while a failed repeat of
            // 1.2.0 deletes no version folder here. After a refused record the store still names
            // the earlier version, so the new folder goes.
            if (installed != request.packVersion) FileUtil::deleteFileInside(*target, root);
        }
        if (request.sourceFlag == kSourceDownloaded) {
            // The archive goes with its folder, so another attempt at this version needs a new
            // download.
            if (const auto download = getPackDownloadPath(request.moduleId, request.packVersion)) {
                FileUtil::deleteFileInside(*download, platform::Sandbox::caches().string());
            }
        }
    }
    writeInstallRecord(kPageId, "失败：" + logContent + "-" + requestText(request),
                       kInstallRequestName, beginTime, GlobalSets::getCurrentTime(), "WARNING",
                       ZAM_LOCATION());
}

bool H5PackageInstaller::handleDeleteFilePath(const std::string& unpackPath,
                                              const std::string& newVersionPackPath) {
    // The package's own manifest says what it removes from the version it is applied to.
    platform::Value ignored = platform::Value::object();
    // A manifest that cannot be read or parsed becomes an empty object, which means no deletions;
    // the files are then copied all the same.
    const platform::Value manifest =
        OffPkgProConfigFile(unpackPath, ignored).value_or(platform::Value::object());
    auto removeAll = [&](const char* key) {
        const auto list = manifest.find(key);
        // A missing key, or one that holds no list, counts as nothing to delete and not as a
        // failure.
        if (list == manifest.end() || !list->is_array()) return true;
        for (const platform::Value& entry : *list) {
            // Stops at the first bad entry. Earlier deletions are not undone, which is harmless
            // because the folder is a staging copy that the failure path discards.
            if (!entry.is_string() || !FileUtil::isSafeRelativePath(entry.get<std::string>())) {
                return false;
            }
            const std::string path =
                (fs::path(newVersionPackPath) / entry.get<std::string>()).string();
            if (!FileUtil::deleteFileInside(path, newVersionPackPath)) return false;
        }
        return true;
    };
    if (!manifest.is_object()) return false;
    // Deletions come before the copy. If "deleteDirs" names "js" and the update brings js/app.js,
    // the old folder goes and the new file stays; the other way round the new file would be lost.
    if (!removeAll("deleteDirs") || !removeAll("deleteFiles")) return false;
    return FileUtil::copyFolder(unpackPath, newVersionPackPath);
}

bool H5PackageInstaller::checkMd5ForConfigFile(const std::string& packPath) {
    const fs::path md5File = fs::path(packPath) / "config.md5";
    if (!readable(md5File)) return false;
    std::string error;
    const std::string expected = readText(md5File, &error);
    if (!error.empty()) return false;
    // The comparison is exact, so even a line break at the end of "config.md5" makes the check
    // fail.
    return expected == FileUtil::md5ForFile((fs::path(packPath) / "config.json").string());
}

bool H5PackageInstaller::OffPkgCheckMd5(const std::string& packPath) {
    platform::Value digests = platform::Value::object();
    // Only the digests filled into the second argument are used; the returned manifest is dropped.
    OffPkgProConfigFile(packPath, digests);
    return OffPkgScanDict(digests, packPath);
}

std::optional<platform::Value> H5PackageInstaller::OffPkgProConfigFile(const std::string& packPath,
                                                                       platform::Value& fileMd5) {
    const fs::path file = fs::path(packPath) / "config.json";
    std::string error;
    const std::string text = readText(file, &error);
    if (!error.empty()) {
        ZamLog::LogGetLogEntity().ZamWriteRunLog(kPageId + "?packagePath=" + packPath, error,
                                                 kConfigRequestName, std::string(), ZAM_LOCATION(),
                                                 std::string(), GlobalSets::getCurrentTime(),
                                                 std::string("FAILED"), std::string("WARNING"));
        return std::nullopt;
    }
    auto manifest = dictionaryWithJsonString(text);
    // Text that does not parse gives nothing and, unlike a failed read, writes no run record.
    if (!manifest) return std::nullopt;
    const auto md5 = manifest->find("md5");
    if (md5 != manifest->end() && md5->is_object()) {
        if (!fileMd5.is_object()) fileMd5 = platform::Value::object();
        fileMd5.update(*md5);
    }
    return manifest;
}

bool H5PackageInstaller::OffPkgScanDict(const platform::Value& fileMd5,
                                        const std::string& pkgPath) {
    if (!fileMd5.is_object()) return true;
    for (const auto& [relative, digest] : fileMd5.items()) {
        // Checked before joining, because appending an absolute path with "/" would replace the
        // package folder altogether.
        if (!FileUtil::isSafeRelativePath(relative) || !digest.is_string()) return false;
        const fs::path file = fs::path(pkgPath) / relative;
        std::error_code ec;
        // symlink_status does not follow links, so a link is refused even if its target has the
        // right content. A missing file fails here too, without an exception.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
        if (FileUtil::md5ForFile(file.string()) != digest.get<std::string>()) return false;
    }
    return true;
}

std::optional<platform::Value> H5PackageInstaller::dictionaryWithJsonString(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Whether the parsed value is an object is not tested here, so handleDeleteFilePath and
    // getPrefixFromConfigFile test it themselves.
    return platform::parseJson(*text);
}

std::string H5PackageInstaller::getPrefixFromConfigFile(const platform::Value& moduleId,
                                                        const std::string& packVersion) {
    const auto folder = getPackPath(moduleId, packVersion);
    if (!folder) return std::string();
    platform::Value ignored = platform::Value::object();
    const auto manifest = OffPkgProConfigFile(*folder, ignored);
    if (!manifest || !manifest->is_object()) return std::string();
    const auto dirs = manifest->find("dirs");
    if (dirs == manifest->end() || !dirs->is_array()) return std::string();
    std::string prefix;
    // Each entry adds its text and a ";", so ["a", "b"] gives "a;b;" and the last character is
    // then cut, leaving "a;b". An empty list skips the cut, since pop_back on an empty string is
    // undefined.
    for (const platform::Value& dir : *dirs) prefix += platform::describe(dir) + ";";
    if (!prefix.empty()) prefix.pop_back();
    return prefix;
}

std::optional<std::string> H5PackageInstaller::getPackDownloadPath(const platform::Value& moduleId,
                                                                   const std::string& versionCode) {
    return packFolder(platform::Sandbox::caches(), moduleId, versionCode);
}

std::optional<std::string> H5PackageInstaller::getPackTempPath(const platform::Value& moduleId,
                                                               const std::string& versionCode) {
    // "temp" and "staging" sit beside the module folders in the cache root. Module folders are
    // named by digits only, so the names cannot clash.
    return packFolder(fs::path(cacheRoot()) / "temp", moduleId, versionCode);
}

std::optional<std::string> H5PackageInstaller::getPackPath(const platform::Value& moduleId,
                                                           const std::string& versionCode) {
    return packFolder(cacheRoot(), moduleId, versionCode);
}

std::optional<std::string> H5PackageInstaller::getPackStagingPath(const platform::Value& moduleId,
                                                                  const std::string& versionCode) {
    return packFolder(fs::path(cacheRoot()) / "staging", moduleId, versionCode);
}

std::string H5PackageInstaller::cacheRoot() {
    return (platform::Sandbox::documents() / "Cache").string();
}

void H5PackageInstaller::installStatusFlagNotification(int flag, const platform::Value& moduleId) {
    // Installs run on their own queue, so the notification is moved to the main thread for its
    // listeners. The module id goes out as the request gave it, a number or a text.
    platform::NotificationCenter::defaultCenter().postOnMainThread(
        kInstallStatusNotification, {{"installFlag", flag}, {"moduleId", moduleId}});
}
