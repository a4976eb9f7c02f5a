/*
 * Keeps a set of key-value settings in memory as one JSON object and writes the whole object to a
 * file after each change. openFile loads an existing file first, while a store made by inMemory
 * has no file and its writes succeed without doing anything. Reads and changes take the store's
 * mutex; setters go through persistLocked, which writes at once or, while a Batch is open, leaves
 * one write to the end of the last batch. The process-wide store behind standard has its own
 * mutex.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/foundation/Sandbox.h"

namespace platform {

namespace {

constexpr const char* kStandardFileName = "tivola.defaults.json";

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go through, the next round sends the
        // remaining 6 from offset 4. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `data` to a temporary file beside `file`, flushes it to disk and renames it over `file`,
// so a crash leaves either the old or the new contents, never a torn file.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& data) {
    std::error_code ec;
    const auto folder = file.parent_path();
    // The error is not examined here; if the folder is still missing, mkstemp fails and the
    // function returns false.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    // The temporary file sits in the target's own folder because rename replaces atomically only
    // within one file system.
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> temp(name.begin(), name.end());
    // mkstemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // terminating zero.
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const std::string tempPath(temp.data());
    // The contents must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete data.
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even when writing has
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tempPath.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::mutex g_standardMutex;
std::shared_ptr<UserDefaults> g_standard;
// Stores replaced by setStandard stay alive: callers may still hold the reference standard() gave.
std::vector<std::shared_ptr<UserDefaults>> g_retired;

}  // namespace

// Reads nothing itself; openFile calls load afterwards. An empty file_ marks a store that lives in
// memory only.
UserDefaults::UserDefaults(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::shared_ptr<UserDefaults> UserDefaults::openFile(const std::filesystem::path& file) {
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(file));
    defaults->load();
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

void UserDefaults::load() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // A missing file is not an error: the store starts without loaded values, and the first change
    // creates the file.
    if (!file_ || !std::filesystem::exists(*file_, ec)) return;
    std::ifstream in(*file_, std::ios::binary);
    std::stringstream buffer;
    if (in) buffer << in.rdbuf();
    auto parsed = parseJson(buffer.str());
    if (in && parsed && parsed->is_object()) {
        values_ = std::move(*parsed);
    } else {
        // The file exists but could not be read as a JSON object. The flag stops synchronize from
        // overwriting it while nothing has changed; the first actual change clears the flag, and
        // the file is then replaced.
        keepFile_ = true;
    }
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(g_standardMutex);
    // Opened while the lock is held, so two threads asking at once get the same store instead of
    // two stores writing one file.
    if (!g_standard) g_standard = openFile(Sandbox::preferences() / kStandardFileName);
    return *g_standard;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(g_standardMutex);
    if (g_standard) g_retired.push_back(std::move(g_standard));
    // Nothing installs a fresh file store under the sandbox on next use.
    g_standard = std::move(defaults);
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is released and later changes do not
    // affect it.
    return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Numbers and booleans are also given as text; a stored array or object counts as no string.
    if (it->is_string() || it->is_number() || it->is_boolean()) return describe(*it);
    return std::nullopt;
}

int64_t UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A missing key gives 0, which looks the same as a stored 0; contains tells them apart.
    // boolean likewise gives false for a missing key.
    return it == values_.end() ? 0 : integerValue(*it);
}

bool UserDefaults::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it != values_.end() && boolValue(*it);
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

void UserDefaults::setObject(const std::string& key, const Value& value) {
    if (value.is_null() || value.is_discarded()) {
        // Setting null means removing the key. This happens before the lock is taken, because
        // remove locks the same mutex.
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    values_[key] = value;
    keepFile_ = false;
    persistLocked();
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    setObject(key, Value(value));
}

void UserDefaults::setInteger(const std::string& key, int64_t value) {
    setObject(key, Value(value));
}

void UserDefaults::setBool(const std::string& key, bool value) {
    setObject(key, Value(value));
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key changes nothing, so it neither writes nor clears keepFile_.
    if (values_.erase(key) == 0) return;
    keepFile_ = false;
    persistLocked();
}

Value UserDefaults::dictionary() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // Without a file, or with an unreadable file and no change since loading, there is nothing to
    // write, and that counts as success.
    if (!file_ || keepFile_) return true;
    // Written now, also inside a batch.
    unwritten_ = false;
    return writeLocked();
}

UserDefaults::Batch::Batch(UserDefaults& defaults) : defaults_(defaults) {
    std::lock_guard lock(defaults_.mutex_);
    // A count rather than a flag lets batches nest or overlap: with two open, ending the first
    // writes nothing and ending the second writes once. The store must outlive the batch, which
    // holds a reference to it.
    ++defaults_.batches_;
}

UserDefaults::Batch::~Batch() {
    std::lock_guard lock(defaults_.mutex_);
    if (--defaults_.batches_ > 0 || !defaults_.unwritten_) return;
    defaults_.unwritten_ = false;
    // A failed write leaves the file as it was; the next change writes everything again.
    (void)defaults_.writeLocked();
}

// The caller must hold mutex_. Inside a batch, true means the write is postponed, not that the
// data is on disk.
bool UserDefaults::persistLocked() {
    if (batches_ > 0) {
        unwritten_ = true;
        return true;
    }
    return writeLocked();
}

// Also requires mutex_, so that values_ cannot change while it is turned into text.
bool UserDefaults::writeLocked() {
    if (!file_) return true;
    // Bad UTF-8 in a value is written as U+FFFD rather than losing the whole file.
    const std::string text = compactJson(values_);
    return writeFileAtomically(*file_, text);
}

}  // namespace platform
