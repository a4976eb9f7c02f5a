#pragma once

#include <filesystem>

namespace platform {

// The application's sandbox: one root holding Documents, Library (with Preferences) and Caches,
// and tmp. Every path of the client comes from here; tests use a fresh temporary root each.
class Sandbox {
  public:
    // Sets the root and creates the standard folders under it, all 0700; from then on the
    // process creates its folders 0700 and its files 0600 (umask 077). Until it is called, the
    // root is $TIVOLA_HOME, else ~/.tivola (created on first use).
    static void setRoot(const std::filesystem::path& root);
    static std::filesystem::path root();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path preferences();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
};

}  // namespace platform
