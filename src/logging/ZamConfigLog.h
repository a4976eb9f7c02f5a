#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One fetch of the logging configuration from the group-message host. A configuration that
// arrives is stored by ConfigLogDB and takes effect at the next start. Main thread.
class ZamConfigLog {
  public:
    static inline const std::string kPath = "/log/getlogcfginfo.do";

    // Fetch status: 0 started (or no connection), 3 success without logList, 4 reply not JSON
    // or refused, 5 stored.
    static constexpr int64_t kStarted = 0;
    static constexpr int64_t kEmpty = 3;
    static constexpr int64_t kRefused = 4;
    static constexpr int64_t kSaved = 5;

    ZamConfigLog();

    // Starts the fetch and returns at once. The reply is handled even when this object is gone.
    void getConfigurationInfo();

    int64_t flag() const { return flag_->load(); }
    void setFlag(int64_t flag) { flag_->store(flag); }

  private:
    std::shared_ptr<std::atomic<int64_t>> flag_;
};
