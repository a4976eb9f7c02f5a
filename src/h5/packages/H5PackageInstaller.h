#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "h5/packages/H5PackagePage.h"
#include "platform/foundation/Value.h"

// The installer of offline packages. Class operations only; reached through
// DealModuleAndH5Package, whose comment tells where a package goes and what a failure leaves.
class H5PackageInstaller : public H5PackagePage {
  public:
    H5PackageInstaller() = delete;

    static inline const std::string kInstallStatusNotification = "InstallPackageStatusNotification";
    static inline const std::string kInstallRequestName = "安装离线包";
    static inline const std::string kConfigRequestName = "解析离线包MD5码配置文件";
    static inline const std::string kInstallQueueLabel = "myThreadQueue1";

    static constexpr int kInstallFailed = 0;
    static constexpr int kInstalled = 1;
    static constexpr int kInstalling = 2;
    static constexpr int64_t kSourceShipped = 1;
    static constexpr int64_t kSourceDownloaded = 2;

    // Outcome texts of an install.
    static inline const std::string kFullSucceeded = "离线包安装成功-全量包";
    static inline const std::string kIncrementalSucceeded = "离线包安装成功-增量包";
    static inline const std::string kShippedDigestFailed = "离线包安装失败-本地离线包校验失败";
    static inline const std::string kDownloadedDigestFailed = "离线包安装失败-网络离线包校验失败";
    static inline const std::string kUnpackFailed = "离线包安装失败-解压失败";
    static inline const std::string kFullCopyFailed = "离线包安装失败-全量包复制失败";
    static inline const std::string kFullConfigFailed = "离线包安装失败-全量包config.json校验失败";
    static inline const std::string kFullResourceFailed = "离线包安装失败-全量包资源校验失败";
    static inline const std::string kIncrementalCopyFailed = "离线包安装失败-增量包复制失败";
    static inline const std::string kIncrementalDeleteFailed = "离线包安装失败-增量包处理失败";
    static inline const std::string kIncrementalConfigFailed =
        "离线包安装失败-增量包config.json校验失败";
    static inline const std::string kIncrementalResourceFailed =
        "离线包安装失败-增量包资源校验失败";
    static inline const std::string kRecordFailed = "离线包安装失败-安装记录保存失败";

    // What one install is asked to do.
    struct InstallRequest {
        platform::Value moduleId;     // a number (or a text of digits)
        std::string packVersion;      // dotted version text
        platform::Value packageType;  // integer value 0 full, anything else incremental
        int64_t sourceFlag = 0;       // 1 shipped archive, 2 downloaded archive
        std::string md5ForPack;       // the archive's expected salted digest
    };

    // Start-up: with packages installed, queues the shipped version of each installed module
    // when it is newer; with nothing installed, queues every package of the latest-package list
    // (the shipped list "h5PackDefaults" while the store holds none) from the shipped archives.
    // Main thread; returns at once.
    static void installLocalH5Pack();
    // Queues one install; returns at once.
    static void installH5PackThread(const platform::Value& moduleId, const std::string& packVersion,
                                    const platform::Value& packageType, int64_t sourceFlag,
                                    const std::string& md5ForPack);
    // Runs one install to its end (on the install queue).
    static void installH5Pack(const InstallRequest& request);
    static void dealPackAfterInstallSuccess(const InstallRequest& request,
                                            const std::string& beginTime,
                                            const std::string& logContent);
    static void dealPackAfterInstallFail(const InstallRequest& request,
                                         const std::string& beginTime,
                                         const std::string& logContent);
    // Applies the deletions of the package's own manifest (in `unpackPath`) to the new version
    // folder, then copies the package's files over it. false for a refused or failed deletion or a
    // failed copy.
    static bool handleDeleteFilePath(const std::string& unpackPath,
                                     const std::string& newVersionPackPath);
    // "config.md5" holds exactly the salted digest of "config.json".
    static bool checkMd5ForConfigFile(const std::string& packPath);
    // Every file of the manifest's "md5" map exists and has its digest.
    static bool OffPkgCheckMd5(const std::string& packPath);
    // The folder's "config.json" parsed; its "md5" object merged into `fileMd5`. Nothing when it
    // cannot be read (with a run record) or parsed.
    static std::optional<platform::Value> OffPkgProConfigFile(const std::string& packPath,
                                                              platform::Value& fileMd5);
    // True when every listed file (a safe relative path) exists and matches.
    static bool OffPkgScanDict(const platform::Value& fileMd5, const std::string& pkgPath);
    static std::optional<platform::Value> dictionaryWithJsonString(
        const std::optional<std::string>& text);
    // The "dirs" of the version folder's manifest joined by ";".
    static std::string getPrefixFromConfigFile(const platform::Value& moduleId,
                                               const std::string& packVersion);

    // The folders of a module version; nothing unless the module id is decimal digits and the
    // version one plain folder name.
    static std::optional<std::string> getPackDownloadPath(const platform::Value& moduleId,
                                                          const std::string& versionCode);
    static std::optional<std::string> getPackTempPath(const platform::Value& moduleId,
                                                      const std::string& versionCode);
    static std::optional<std::string> getPackPath(const platform::Value& moduleId,
                                                  const std::string& versionCode);
    static std::optional<std::string> getPackStagingPath(const platform::Value& moduleId,
                                                         const std::string& versionCode);
    // documents/Cache: the only folder the installer deletes in.
    static std::string cacheRoot();

    static void installStatusFlagNotification(int flag, const platform::Value& moduleId);
};
