#pragma once

#include <cstdint>
#include <string>

// Brings the shared file "sqlite.data" to the current schema at every start, then lets the stores
// with files of their own create and upgrade them. Runs first in the start-up sequence, on the
// main thread. Every step is repeatable (its tables are created only when missing), and the steps
// stop at the first one that fails, so the next start resumes at that step. The shared file's
// tables are made in one transaction, and the version reached is recorded once, after it committed.
class DBUpgrade {
  public:
    DBUpgrade() = delete;

    static inline const std::string kVersionKey = "DBVersionCode";
    static constexpr int64_t kCurrentVersion = 5;

    // The whole start-up upgrade.
    static void dealDBUpgrade();
    // Runs one version step (1 to 5; any other does nothing) and records its number when all its
    // tables are there. Answers whether the step was recorded.
    static bool upgradeDBWithVersionCode(int64_t version);
    // Stores the version text under DBVersionCode.
    static void updateVersionCode(const std::string& version);

  private:
    // The shared file's tables and the version steps above `current`; answers the last version
    // whose step succeeded (`current` when none did). Records nothing.
    static int64_t upgradeSharedFile(int64_t current);
    // One version step without recording it; true when all its tables are there.
    static bool runStep(int64_t version);
};
