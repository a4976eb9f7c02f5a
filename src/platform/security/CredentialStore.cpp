/*
 * Stores passwords by service and account in memory and, when the store has a file, writes the
 * whole set back as JSON after each change. setPassword() and remove() alter the map, call
 * persistLocked() and restore the earlier map if that fails, all under the store's mutex. Reads
 * are answered from memory; the file is read only when the store is opened. standard() hands out
 * the installed store, or else a fallback bound to the sandbox's current library directory.
 */
#include "platform/security/CredentialStore.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Sandbox.h"

namespace platform {

namespace {

constexpr mode_t kFileMode = 0600;

// write() may take only part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is tried again.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the directory entry, so that a rename just made in it survives a crash. Failure is
// ignored because the new file is already in place by then.
void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Reads the file as {"service": {"account": "password"}}; anything else in it is ignored.
std::map<std::string, std::map<std::string, std::string>> load(const std::filesystem::path& file) {
    std::map<std::string, std::map<std::string, std::string>> items;
    std::ifstream in(file, std::ios::binary);
    if (!in) return items;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the result is an empty map.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) return items;
    for (const auto& [service, accounts] : root.items()) {
        if (!accounts.is_object()) continue;
        for (const auto& [account, password] : accounts.items()) {
            if (password.is_string()) items[service][account] = password.get<std::string>();
        }
    }
    return items;
}

// The stores behind standard(). An installed store takes precedence; the fallback is made only
// when none is installed.
struct StandardState {
    std::mutex mutex;
    std::shared_ptr<CredentialStore> installed;
    std::shared_ptr<CredentialStore> fallback;
    // Stores that were replaced stay alive: callers may still hold the reference standard() gave.
    std::vector<std::shared_ptr<CredentialStore>> retired;
};

StandardState& standardState() {
    static StandardState state;
    return state;
}

}  // namespace

CredentialStore::CredentialStore(std::optional<std::filesystem::path> file)
    : file_(std::move(file)) {}

std::shared_ptr<CredentialStore> CredentialStore::openFile(const std::filesystem::path& file) {
    std::shared_ptr<CredentialStore> store(new CredentialStore(file));
    struct stat st {};
    // Only an existing regular file is read; otherwise the store starts empty but keeps the path,
    // and the first successful change creates the file. The 07777 mask strips the file type from
    // st_mode, leaving the permission bits to compare.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file left readable by others is narrowed before its secrets are read.
        if ((st.st_mode & 07777) != kFileMode) ::chmod(file.c_str(), kFileMode);
        try {
            store->items_ = load(file);
        } catch (...) {
            store->items_.clear();
        }
    }
    return store;
}

std::shared_ptr<CredentialStore> CredentialStore::inMemory() {
    return std::shared_ptr<CredentialStore>(new CredentialStore(std::nullopt));
}

CredentialStore& CredentialStore::standard() {
    StandardState& state = standardState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.installed) return *state.installed;

    std::optional<std::filesystem::path> file;
    try {
        // If the library directory cannot be determined, the fallback lives in memory only. Two
        // absent paths compare equal below, so that store is kept across calls instead of being
        // replaced by an empty one.
        file = Sandbox::library() / "credentials.json";
    } catch (...) {
        file.reset();
    }
    // Follows the sandbox: a new root gets the file under its own Library/.
    if (!state.fallback || state.fallback->file() != file) {
        // Retired rather than released, because standard() returns a plain reference that does not
        // keep its store alive.
        if (state.fallback) state.retired.push_back(state.fallback);
        state.fallback = file ? openFile(*file) : inMemory();
    }
    return *state.fallback;
}

// Passing null uninstalls the current store, and standard() goes back to the fallback.
void CredentialStore::setStandard(std::shared_ptr<CredentialStore> store) {
    StandardState& state = standardState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.installed) state.retired.push_back(state.installed);
    state.installed = std::move(store);
}

std::optional<std::string> CredentialStore::password(const std::string& service,
                                                     const std::string& account) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto s = items_.find(service);
    if (s == items_.end()) return std::nullopt;
    auto a = s->second.find(account);
    if (a == s->second.end()) return std::nullopt;
    return a->second;
}

bool CredentialStore::setPassword(const std::string& service, const std::string& account,
                                  const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // A full copy of the map, so that undoing covers both a new service and an overwritten
        // password.
        auto before = items_;
        items_[service][account] = password;
        if (persistLocked()) return true;
        // Memory keeps matching the file when the write fails.
        items_ = std::move(before);
    } catch (...) {
    }
    return false;
}

bool CredentialStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        auto s = items_.find(service);
        // An unknown item answers false without touching the file.
        if (s == items_.end() || s->second.find(account) == s->second.end()) return false;
        auto before = items_;
        s->second.erase(account);
        // A service without accounts is dropped, so no empty object is written for it.
        if (s->second.empty()) items_.erase(s);
        if (persistLocked()) return true;
        items_ = std::move(before);
    } catch (...) {
    }
    return false;
}

// Returns a copy, which the caller can read without the lock; an unknown service gives an empty
// map.
std::map<std::string, std::string> CredentialStore::items(const std::string& service) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto s = items_.find(service);
    return s == items_.end() ? std::map<std::string, std::string>() : s->second;
}

// The caller must hold mutex_, since items_ is read here without locking. A store without a file
// has nothing to write and succeeds at once.
bool CredentialStore::persistLocked() {
    if (!file_) return true;
    std::string text;
    try {
        // Starts as an object so that an empty store is written as "{}" and not as null.
        nlohmann::json root = nlohmann::json::object();
        for (const auto& [service, accounts] : items_) {
            for (const auto& [account, password] : accounts) root[service][account] = password;
        }
        text = root.dump(2);  // throws on text that is not UTF-8: nothing is written then
    } catch (...) {
        return false;
    }

    const std::filesystem::path& target = *file_;
    std::filesystem::path dir = target.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        // The error is not examined here: if the directory is still missing, creating the
        // temporary file below fails and reports it.
        std::filesystem::create_directories(dir, ec);
    }

    // A fresh temporary file of mode 0600 beside the target, then an atomic rename over it: a
    // reader sees the old or the new file, never a part, and never one open to others.
    std::string tmpl = target.string() + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The data is flushed before the rename; otherwise a crash could leave the target's name on a
    // file whose contents never reached the disk.
    bool ok = ::fchmod(fd, kFileMode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed. Its own failure also
    // counts, and then the rename is skipped.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name.data(), target.c_str()) == 0;
    // On failure the target still holds its previous contents, and only the temporary file is
    // removed.
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // A bare file name has an empty parent path, which stands for the current directory.
    syncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
    return true;
}

}  // namespace platform
