#pragma once

#include <optional>
#include <string>

// The credentials kept for automatic login, keep-alive and silent re-login: the user name under
// the user-defaults key "username" and the password as the application's one item of the secure
// credential store. The password is never written to the user defaults or to a log.
class SavedCredentials {
  public:
    SavedCredentials() = delete;

    static inline const std::string kUserNameKey = "username";
    // The credential store item of the password.
    static inline const std::string kPasswordService = "com.tivola.client.login";
    static inline const std::string kPasswordAccount = "password";

    static std::optional<std::string> username();
    static std::optional<std::string> password();
    // Both, replacing what was saved.
    static void save(const std::string& username, const std::string& password);
    static void removePassword();
    static void removeUsername();
};
