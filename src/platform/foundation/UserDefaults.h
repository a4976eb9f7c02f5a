#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

// The user-defaults store: a dictionary of values kept in a JSON file under Library/Preferences,
// written atomically after each change; thread-safe. An absent key is distinct from "".
class UserDefaults {
  public:
    // A store backed by `file`, loaded at once (a missing or unreadable file starts empty; a file
    // that is not a JSON object is left as it is until the first change replaces it).
    static std::shared_ptr<UserDefaults> openFile(const std::filesystem::path& file);
    // A store that keeps nothing on disk (tests).
    static std::shared_ptr<UserDefaults> inMemory();

    // The process's standard store; until one is installed, a file store under the sandbox's
    // Library/Preferences.
    static UserDefaults& standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    std::optional<Value> object(const std::string& key) const;
    // stringForKey: a text as is, a number as its decimal text; absent for other kinds.
    std::optional<std::string> string(const std::string& key) const;
    // integerForKey: a number or a text's leading integer; 0 when absent.
    int64_t integer(const std::string& key) const;
    bool boolean(const std::string& key) const;
    bool contains(const std::string& key) const;

    // Setting null removes the key.
    void setObject(const std::string& key, const Value& value);
    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, int64_t value);
    void setBool(const std::string& key, bool value);
    void remove(const std::string& key);

    // Every key and value (a copy).
    Value dictionary() const;
    // Writes the file now; answers whether the file holds the store (always true in memory and
    // for an unreadable file that nothing has changed yet).
    bool synchronize();

    // The backing file (nothing for an in-memory store).
    std::optional<std::filesystem::path> file() const { return file_; }

    // While a batch is open, changes are kept in memory and the file is written once, when the
    // last open batch of the store closes (still as one atomic replacement). Batches nest.
    class Batch {
      public:
        explicit Batch(UserDefaults& defaults);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        UserDefaults& defaults_;
    };

  private:
    explicit UserDefaults(std::optional<std::filesystem::path> file);
    void load();
    // Writes the file, or notes the change for the end of the open batch.
    bool persistLocked();
    bool writeLocked();

    mutable std::mutex mutex_;
    const std::optional<std::filesystem::path> file_;
    // Open batches, and whether a change waits for the last one to close.
    int batches_ = 0;
    bool unwritten_ = false;
    Value values_ = Value::object();
    // Set while the file on disk is unreadable and nothing has changed since: kept for a look.
    bool keepFile_ = false;
};

}  // namespace platform
