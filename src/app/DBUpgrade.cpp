#include "app/DBUpgrade.h"

#include <algorithm>
#include <optional>

#include "account/GradeInfoDB.h"
#include "contacts/PremissionUnitDB.h"
#include "core/Database.h"
#include "core/StoreFrame.h"
#include "h5/packages/CurrentH5PackDB.h"
#include "h5/packages/ModuleInfoDB.h"
#include "h5/packages/NewH5PackDB.h"
#include "logging/ConfigLogDB.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/MsgFileDB.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

// The stores with files of their own, in order: each creates its tables when it has no version
// yet and then runs its own pending steps; the stores record their versions themselves.
void upgradeOwnFileStores() {
    if (BektMsgGroupDB::getDBVersionNOW() == 0) BektMsgGroupDB::createTable();
    BektMsgGroupDB::updateDB();
    if (RecommendMsgDb::getDBVersionNOW() == 0) RecommendMsgDb::createTable();
    RecommendMsgDb::updateDB();
}

}  // namespace

void DBUpgrade::dealDBUpgrade() {
    // The versions recorded below reach the user-defaults file in one write.
    platform::UserDefaults::Batch defaultsBatch(platform::UserDefaults::standard());
    const std::optional<std::string> stored =
        platform::UserDefaults::standard().string(kVersionKey);
    const int64_t current = stored && !stored->empty() ? platform::leadingInteger(*stored) : 0;
    int64_t reached = current;
    bool committed = false;
    {
        // The shared file's tables in one transaction: one disk sync instead of one per table.
        StoreFrame::SchemaSession shared(Database::dataFilePath());
        reached = upgradeSharedFile(current);
        committed = shared.commit();
    }
    // Nothing of that pass stayed: every store then creates its tables on its own, as it would
    // without the shared transaction.
    if (!committed) reached = upgradeSharedFile(current);
    // Recorded only for tables that are on disk.
    if (reached > current) updateVersionCode(std::to_string(reached));

    upgradeOwnFileStores();
}

int64_t DBUpgrade::upgradeSharedFile(int64_t current) {
    // Created only when missing, so they are ensured at every start: a first start that failed
    // here gets them at the next one.
    MsgFileDB::createTable();
    PremissionUnitDB::createTable();

    int64_t reached = current;
    for (int64_t version = std::max<int64_t>(current, 0) + 1; version <= kCurrentVersion;
         ++version) {
        if (!runStep(version)) break;
        reached = version;
    }
    return reached;
}

bool DBUpgrade::upgradeDBWithVersionCode(int64_t version) {
    const bool created = runStep(version);
    if (created) updateVersionCode(std::to_string(version));
    return created;
}

bool DBUpgrade::runStep(int64_t version) {
    bool created = false;
    switch (version) {
        case 1:
        case 2:
            created = true;
            break;
        case 3:
            created = GradeInfoDB::createTable();
            break;
        case 4:
            created = ConfigLogDB::createTable();
            break;
        case 5: {
            // All three are attempted even when one fails.
            const bool modules = ModuleInfoDB::createTable();
            const bool current = CurrentH5PackDB::createTable();
            const bool latest = NewH5PackDB::createTable();
            created = modules && current && latest;
            break;
        }
        default:
            break;
    }
    return created;
}

void DBUpgrade::updateVersionCode(const std::string& version) {
    platform::UserDefaults::standard().setString(kVersionKey, version);
}
