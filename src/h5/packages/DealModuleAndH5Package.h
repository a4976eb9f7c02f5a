#pragma once

#include "h5/packages/H5PackageInstaller.h"
#include "h5/packages/H5PackageLists.h"

// The module list and the latest-package list from the group-message service, and the
// installer of offline packages. Class operations only, without state of their own: the front of
// H5PackageLists and H5PackageInstaller, whose operations and names it carries.
//
// Lists: the module list first and, once it is stored, the latest-package list; the outcome goes
// to the refresh flag `refreshUserModule` and to DealModuleAndH5AfterNotification (1 stored, 0
// not). One fetch is under way at a time: a call while one runs waits and starts when it ends;
// of several such calls only the last one runs.
//
// Installer: every install runs on the serial queue "myThreadQueue1", one at a time, and posts
// InstallPackageStatusNotification ({"installFlag": 2 installing, then 1 installed or 0 failed;
// "moduleId"}) on the main thread. A package is unpacked into documents/Cache/temp/<id>/<version>,
// built and checked in documents/Cache/staging/<id>/<version> and moved to its version folder
// documents/Cache/<id>/<version> only when every check passed; a failure leaves the installed
// version as it was. Nothing outside documents/Cache (and, for a downloaded archive, its download
// folder under the caches folder) is ever deleted.
class DealModuleAndH5Package : public H5PackageLists, public H5PackageInstaller {
  public:
    DealModuleAndH5Package() = delete;
};
