/*
 * Routes records to the installed log through one process-wide atomic pointer. While that pointer
 * is null, callers get a fallback whose operations do nothing, so they need no null check.
 * Installing only swaps the pointer and takes no ownership. The location helper is independent of
 * both and just builds text.
 */
#include "core/ClientLog.h"

#include <atomic>
#include <string>
#include <string_view>

namespace {

class DroppingLog final : public ClientLog {
  public:
    void ZamWriteRunLog(const std::optional<std::string>&, const std::optional<std::string>&,
                        const std::optional<std::string>&, const std::optional<std::string>&,
                        const std::optional<std::string>&, const std::optional<std::string>&,
                        const std::optional<std::string>&, const std::optional<std::string>&,
                        const std::optional<std::string>&) override {}
    void ZamWriteClickLog(const std::optional<std::string>&, const std::optional<std::string>&,
                          const std::optional<std::string>&,
                          const std::optional<std::string>&) override {}
    void saveException(const platform::Exception&) override {}
    void getPublicIpFromServer() override {}
};

// Constant-initialised, so an install during another unit's static initialisation is kept.
constinit std::atomic<ClientLog*> installedLog{nullptr};

}  // namespace

ClientLog& ClientLog::shared() {
    // The acquire pairs with the release in install, so a thread that sees the pointer also sees
    // the log as it was built before. Installing null brings the dropping log back.
    if (ClientLog* log = installedLog.load(std::memory_order_acquire)) return *log;
    static DroppingLog dropping;
    return dropping;
}

void ClientLog::install(ClientLog* log) {
    installedLog.store(log, std::memory_order_release);
}

std::string ClientLog::locationInfo(const char* file, const char* function, int line) {
    // Built in one buffer: stores take a location for every statement they run.
    std::string_view name = file ? file : "";
    // "src/core/A.cpp" becomes "A.cpp"; a name without a slash stays whole.
    if (const size_t slash = name.find_last_of('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const std::string_view func = function ? function : "";
    const std::string number = std::to_string(line);
    std::string out;
    // The three labels take 21 characters, so the reserved size holds the whole text and the
    // appends need no further allocation.
    out.reserve(25 + name.size() + func.size() + number.size());
    out.append("FILE:")
        .append(name)
        .append(" FUNCTION:")
        .append(func)
        .append(" LINE:")
        .append(number);
    return out;
}
