/*
 * Gives each record its fixed fields without building them anew each time. take() gathers a key of
 * what the fields depend on and compares it with the key of the cached snapshot; a difference
 * makes build() run, which fills the values and the matching line text together. A snapshot is
 * immutable and shared, so a record keeps its own while a newer one takes its place in the cache.
 * mutex_ guards the version, the key and the cached snapshot.
 */
#include "logging/ZamLogFixedFields.h"

#include <cmath>

#include "core/GlobalSets.h"
#include "core/Settings.h"
#include "logging/ZamLogLine.h"
#include "logging/ZamPublicIp.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

namespace {

std::string ceilText(double points) {
    return std::to_string(static_cast<int64_t>(std::ceil(points)));
}

// The stored identity as the fields take it: text and numbers as their text, else nothing.
std::string webIdField(const std::optional<platform::Value>& webId) {
    if (!webId || !(webId->is_string() || webId->is_number() || webId->is_boolean())) return "";
    return platform::describe(*webId);
}

}  // namespace

// Keeps a reference, so publicIp must outlive this object.
ZamLogFixedFields::ZamLogFixedFields(const ZamPublicIp& publicIp) : publicIp_(publicIp) {}

void ZamLogFixedFields::setAppVersion(std::optional<std::string> version) {
    std::lock_guard lock(mutex_);
    appVersion_ = std::move(version);
    // Makes the next take() miss the cached key and build again, even when the version text is the
    // same.
    ++versionGeneration_;
}

int64_t ZamLogFixedFields::networkStatus() {
    // No status bar here: the type code comes from the stored reachability state (0 none,
    // 1 cellular, 2 Wi-Fi), or the platform's own while none is stored.
    if (const auto stored = platform::UserDefaults::standard().object("currentReachablityStatus")) {
        return platform::integerValue(*stored);
    }
    return static_cast<int64_t>(platform::net::Reachability::networkStatus());
}

// These codes are not the reachability codes: status 1 means cellular there, while code 1 here is
// "2G".
std::string ZamLogFixedFields::netTypeText(int code) {
    switch (code) {
        case 0:
            return "无服务";
        case 1:
            return "2G";
        case 2:
            return "3G";
        case 3:
            return "4G";
        case 4:
            return "LTE";
        case 5:
            return "Wifi";
        default:
            return "Unknown";
    }
}

std::string ZamLogFixedFields::netType(int64_t status) {
    switch (status) {
        case 1: {
            // Cellular: the code follows the device's radio kind; any other kind is "Unknown".
            const std::string& radio = Settings::current().device.radio;
            // "4G" gives code 3 and so the text "4G"; a kind not listed, such as "5G", gives -1
            // and so "Unknown".
            const int code = radio == "2G"    ? 1
                             : radio == "3G"  ? 2
                             : radio == "4G"  ? 3
                             : radio == "LTE" ? 4
                                              : -1;
            return netTypeText(code);
        }
        case 2:
            return netTypeText(5);
        default:
            return netTypeText(0);
    }
}

ZamLogFixedFields::Taken ZamLogFixedFields::take() {
    Key key;
    key.webId = platform::UserDefaults::standard().object("webId");
    key.status = networkStatus();
    // Installed settings are never freed, so a new address is a new installation.
    key.settings = &Settings::current();
    // Read before build() reads the address: if the generation moves in between, it no longer
    // matches the stored key and the next take() builds again.
    key.ipGeneration = publicIp_.generation();
    Taken taken;
    // Kept out of the key, so the passing of time alone causes no build.
    taken.accessTime = GlobalSets::getCurrentTime();
    std::lock_guard lock(mutex_);
    // Read under the same lock as build() reads appVersion_, so the two belong together.
    key.versionGeneration = versionGeneration_;
    if (!snapshot_ || !(key == key_)) {
        snapshot_ = build(key);
        key_ = std::move(key);
    }
    taken.snapshot = snapshot_;
    return taken;
}

// Called under mutex_.
std::shared_ptr<const ZamLogFixedFields::Snapshot> ZamLogFixedFields::build(const Key& key) const {
    const auto& device = key.settings->device;
    const std::string net = netType(key.status);
    const std::string appVersion =
        appVersion_ ? *appVersion_ : platform::Bundle::main().shortVersion();

    auto snapshot = std::make_shared<Snapshot>();
    // With no webId stored, the identity is "(null)" while the "wid" field is empty.
    snapshot->identity = platform::describe(key.webId);
    platform::OrderedValue& fields = snapshot->fields;
    fields = platform::OrderedValue::object();
    fields["wid"] = webIdField(key.webId);
    fields["tm"] = GlobalSets::getDeviceType();
    fields["tb"] = "Apple";
    fields["ti"] = device.interfaceAddress.value_or("");
    fields["ov"] = device.systemVersion;
    fields["di"] = platform::text::toUpperAscii(device.vendorId);
    fields["dh"] = ceilText(device.screenHeight);
    fields["dw"] = ceilText(device.screenWidth);
    fields["av"] = appVersion;
    fields["op"] = device.carrier.value_or("");
    // The Wi-Fi name from the settings is written only while the network text is exactly "Wifi".
    fields["wn"] = net == "Wifi" ? device.wifiName.value_or("") : std::string();
    fields["nt"] = net;
    fields["ng"] = "";
    fields["ad"] = "";
    fields["bid"] = device.wifiBssid.value_or("");
    fields["sid"] = "";
    fields["pi"] = publicIp_.value();
    fields["hid"] = 4;

    // The line text around "ad"; a field that is not UTF-8 goes in with replacement characters,
    // as the JSON writer would write it.
    std::string* part = &snapshot->head;
    // The head ends with the opening quote of the "ad" value and the tail begins with its closing
    // quote, so a time of 12:30 between them reads "ad":"12:30". Neither part has the outer braces
    // or a leading comma; the line around them supplies those.
    bool first = true;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!first) *part += ',';
        first = false;
        *part += '"' + it.key() + "\":";
        if (it.key() == "ad") {
            *part += '"';
            part = &snapshot->tail;
            *part += '"';
            continue;
        }
        if (it->is_string()) {
            // A refused text leaves the part as it was, so the fallback's text follows the key
            // directly.
            if (!ZamLogLine::appendString(*part, it->get_ref<const std::string&>())) {
                *part += it->dump(-1, ' ', false, platform::OrderedValue::error_handler_t::replace);
            }
        } else {
            *part += it->dump();
        }
    }
    return snapshot;
}

void ZamLogFixedFields::Taken::appendTo(std::string& line) const {
    line += snapshot->head;
    // Goes in unescaped, so it must hold no quote, backslash or control character.
    line += accessTime;
    line += snapshot->tail;
}

platform::OrderedValue ZamLogFixedFields::Taken::values() const {
    platform::OrderedValue fields = snapshot->fields;
    fields["ad"] = accessTime;
    return fields;
}
