#pragma once

#include <string>

// The page id that the package lists and the installer write their records under.
struct H5PackagePage {
    static inline const std::string kPageId = "DealModuleAndH5Package.view";
};
