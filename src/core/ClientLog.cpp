#include "core/ClientLog.h"

#include <atomic>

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
    if (ClientLog* log = installedLog.load(std::memory_order_acquire)) return *log;
    static DroppingLog dropping;
    return dropping;
}

void ClientLog::install(ClientLog* log) {
    installedLog.store(log, std::memory_order_release);
}

std::string ClientLog::locationInfo(const char* file, const char* function, int line) {
    std::string name = file ? file : "";
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    return "FILE:" + name + " FUNCTION:" + (function ? function : "") +
           " LINE:" + std::to_string(line);
}
