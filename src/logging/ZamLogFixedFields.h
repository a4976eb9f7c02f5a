#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

struct Settings;

class ZamPublicIp;

// The eighteen fixed fields every record carries, taken when the record is written (on the
// writer's thread, not when the write queue gets to it). Seventeen of them change seldom (the
// identity, the network, the device facts, the public address, the version): they are built
// once per change of what they hold, as values and as line text; the access time ("ad") is
// taken for every record.
class ZamLogFixedFields {
  public:
    // The seldom-changing part, shared by every record taken while it holds.
    struct Snapshot {
        // The text form of the stored "webId" ("(null)" when none): the identity a record's
        // file is begun under.
        std::string identity;
        // The line text of the fields before and after the access time's value, so a line is
        // head + time + tail.
        std::string head;
        std::string tail;
        // The eighteen fields, "ad" empty.
        platform::OrderedValue fields;
    };
    // What one record takes.
    struct Taken {
        std::shared_ptr<const Snapshot> snapshot;
        std::string accessTime;

        // Appends the fields to a line (after the record's own fields and a ",").
        void appendTo(std::string& line) const;
        platform::OrderedValue values() const;
    };

    explicit ZamLogFixedFields(const ZamPublicIp& publicIp);

    Taken take();
    // The version written as "av"; unknown: the bundle's, read for each build of the fields.
    void setAppVersion(std::optional<std::string> version);

    // --- the fields' sources ------------------------------------------------------------------
    // The reachability code the network type follows: the stored one, else the platform's.
    static int64_t networkStatus();
    // The network type text for a reachability code.
    static std::string netType(int64_t status);
    static std::string netTypeText(int code);

  private:
    struct Key {
        std::optional<platform::Value> webId;
        int64_t status = -1;
        const Settings* settings = nullptr;
        uint64_t ipGeneration = 0;
        uint64_t versionGeneration = 0;
        bool operator==(const Key&) const = default;
    };
    std::shared_ptr<const Snapshot> build(const Key& key) const;

    const ZamPublicIp& publicIp_;
    std::mutex mutex_;
    std::optional<std::string> appVersion_;
    uint64_t versionGeneration_ = 0;
    Key key_;
    std::shared_ptr<const Snapshot> snapshot_;
};
