/*
 * Keeps the user name in the user defaults and the password in the credential store, each under
 * one fixed key, so a single pair is remembered. The halves are removed separately: after
 * removePassword() the user name can still be read.
 */
#include "account/SavedCredentials.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/security/CredentialStore.h"

std::optional<std::string> SavedCredentials::username() {
    return platform::UserDefaults::standard().string(kUserNameKey);
}

std::optional<std::string> SavedCredentials::password() {
    return platform::CredentialStore::standard().password(kPasswordService, kPasswordAccount);
}

void SavedCredentials::save(const std::string& username, const std::string& password) {
    platform::UserDefaults::standard().setString(kUserNameKey, username);
    platform::CredentialStore::standard().setPassword(kPasswordService, kPasswordAccount, password);
}

void SavedCredentials::removePassword() {
    platform::CredentialStore::standard().remove(kPasswordService, kPasswordAccount);
}

void SavedCredentials::removeUsername() {
    platform::UserDefaults::standard().remove(kUserNameKey);
}
