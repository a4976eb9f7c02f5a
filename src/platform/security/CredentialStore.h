#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// The secure credential store (the keychain's place): items by service and account, kept in a
// file of mode 0600 under Library/, or only in memory for tests. Never logged.
class CredentialStore {
  public:
    static std::shared_ptr<CredentialStore> openFile(const std::filesystem::path& file);
    static std::shared_ptr<CredentialStore> inMemory();

    // The process's store; until one is installed, a file store at Library/credentials.json.
    static CredentialStore& standard();
    static void setStandard(std::shared_ptr<CredentialStore> store);

    std::optional<std::string> password(const std::string& service,
                                        const std::string& account) const;
    // Answers whether the item was stored (and, for a file store, written).
    bool setPassword(const std::string& service, const std::string& account,
                     const std::string& password);
    bool remove(const std::string& service, const std::string& account);
    // Every account that has an item for the service.
    std::map<std::string, std::string> items(const std::string& service) const;
    // The backing file; nothing for an in-memory store.
    const std::optional<std::filesystem::path>& file() const { return file_; }

  private:
    explicit CredentialStore(std::optional<std::filesystem::path> file);
    bool persistLocked();

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    std::map<std::string, std::map<std::string, std::string>> items_;
};

}  // namespace platform
