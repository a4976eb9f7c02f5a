#pragma once

#include <cstdint>
#include <string>

#include "h5/packages/H5PackagePage.h"
#include "platform/foundation/Value.h"

// The module list and the latest-package list from the group-message service. Class operations
// only; reached through DealModuleAndH5Package, whose comment tells the rules of a fetch.
class H5PackageLists : public H5PackagePage {
  public:
    H5PackageLists() = delete;

    static inline const std::string kListsNotification = "DealModuleAndH5AfterNotification";
    static inline const std::string kModuleListPath = "/client/gethomemodule.do";
    static inline const std::string kPackageListPath = "/client/geth5upcfg.do";
    static inline const std::string kModuleListRequestName = "获取首页模块列表";
    static inline const std::string kPackageListRequestName = "获取最新离线包信息";
    static inline const std::string kRefreshFlag = "refreshUserModule";

    // {"webId", "orgId", "versionCode", "iOSAPILevel"} (texts) as the home page builds them.
    static void getModuleAndH5InfoFromService(const platform::Value& params);
    static void getModuleAndH5InfoFromService(int64_t hostId, const std::string& versionCode,
                                              const std::string& iOSAPILevel,
                                              const std::string& webId, const std::string& orgId);
    // The latest-package list, telling the service what is installed ("5:1.0.2$7:2.0.0").
    static void getNewH5(const std::string& currentH5);
    // Whether a list fetch is under way.
    static bool isFetching();
};
