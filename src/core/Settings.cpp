/*
 * Turns a settings text into a checked Settings value and holds the one in force for the process.
 * parse lays the text's sections over defaults, and one bad entry rejects the whole text, so no
 * half-read settings get out. install then publishes a value together with its device facts and
 * reply cap, and current hands out a reference to it. A mutex guards the current and retired
 * values; the other methods work on their own object without locking.
 */
#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/foundation/Text.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/Url.h"

namespace {

using Json = platform::Value;

// Already in the form normalizeBaseUrl produces, without a trailing slash.
constexpr const char* kDefaultHost = "http://127.0.0.1:18080";

// Explicit ASCII ranges keep the test independent of the locale. An underscore is not accepted, so
// my_host stops the scan at "_" and is then refused for lacking a ":" there.
bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// scheme://host[:port] with scheme http or https and nothing after but an optional "/".
// Answers the URL with its scheme in lower case and without the trailing "/".
std::optional<std::string> normalizeBaseUrl(std::string url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    const auto sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    std::string scheme = url.substr(0, sep);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::string rest = url.substr(sep + 3);
    size_t i = 0;
    if (!rest.empty() && rest[0] == '[') {
        // An IPv6 literal.
        const auto close = rest.find(']');
        // A close at index 1 means the empty literal "[]".
        if (close == std::string::npos || close == 1) return std::nullopt;
        for (size_t k = 1; k < close; ++k) {
            const char c = rest[k];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) {
                return std::nullopt;
            }
        }
        i = close + 1;
    } else {
        while (i < rest.size() && isHostChar(rest[i])) ++i;
        if (i == 0 || rest[0] == '.' || rest[0] == '-') return std::nullopt;
    }
    if (i < rest.size()) {
        if (rest[i] != ':') return std::nullopt;
        const std::string port = rest.substr(i + 1);
        // At most five digits keeps stoi within int: 99999 converts without throwing and is then
        // refused by the range test.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const int number = std::stoi(port);
        if (number < 1 || number > 65535) return std::nullopt;
    }
    return scheme + "://" + rest;
}

// The client's sections, on the platform's reader of the settings file.
struct Parser : platform::SettingsFile {
    // Entries are stored as they are read, so a failure can leave earlier ones in s; parse
    // discards s in that case. Families the text does not name keep their default host.
    bool hosts(const Json& v, Settings& s) {
        if (!v.is_object()) return wrongType("hosts", "an object", v);
        for (const auto& [family, url] : v.items()) {
            const std::string where = "hosts." + family;
            if (std::find(kHostFamilies.begin(), kHostFamilies.end(), family) ==
                kHostFamilies.end()) {
                std::string known;
                for (const auto& name : kHostFamilies) known += (known.empty() ? "" : ", ") + name;
                return fail("hosts: unknown host family \"" + family + "\" (the families are " +
                            known + ")");
            }
            if (!url.is_string()) return wrongType(where, "a URL text", url);
            auto normal = normalizeBaseUrl(url.get<std::string>());
            if (!normal) {
                return fail(where + ": \"" + url.get<std::string>() +
                            "\" is not an http or https URL of scheme://host[:port]");
            }
            s.hosts[family] = *normal;
        }
        return true;
    }

    bool secrets(const Json& v, Settings& s) {
        if (!v.is_object()) return wrongType("secrets", "an object", v);
        for (const auto& [key, value] : v.items()) {
            const std::string where = "secrets." + key;
            // The key selects the member to fill, and a null target marks an unknown key. The
            // value is written before its length is checked, which is harmless as parse drops s on
            // failure.
            std::string* target = key == "contactKeyWrapKey"   ? &s.contactKeyWrapKey
                                  : key == "contactKeyWrapIv"  ? &s.contactKeyWrapIv
                                  : key == "packageDigestSalt" ? &s.packageDigestSalt
                                                               : nullptr;
            if (!target) return fail("secrets: unknown key \"" + key + "\"");
            if (!text(where, value, *target)) return false;
            // The service's formats fix each length: AES-128 key and IV, the digest salt.
            const size_t length = key == "packageDigestSalt" ? 64 : 16;
            if (target->size() != length) {
                return fail(where + ": expected " + std::to_string(length) + " characters, found " +
                            std::to_string(target->size()));
            }
        }
        return true;
    }

    bool allowedHosts(const Json& v, Settings& s) {
        if (!v.is_array()) return wrongType("bridgeAllowedHosts", "an array", v);
        // Collected apart and moved in at the end, so the given array replaces the former list
        // instead of adding to it, and an empty array clears it. Entries keep their spelling;
        // bridgeAllows ignores case when comparing.
        std::vector<std::string> hosts;
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string where = "bridgeAllowedHosts[" + std::to_string(i) + "]";
            if (!v[i].is_string()) return wrongType(where, "a host text", v[i]);
            if (v[i].get_ref<const std::string&>().empty()) return fail(where + ": empty host");
            hosts.push_back(v[i].get<std::string>());
        }
        s.bridgeAllowedHosts = std::move(hosts);
        return true;
    }

    bool storeId(const Json& v, Settings& s) {
        // Has to be a JSON text, not a number, so leading zeros survive.
        if (!v.is_string()) return wrongType("appStoreId", "a text of digits", v);
        const auto& id = v.get_ref<const std::string&>();
        if (id.empty() || id.size() > 20 ||
            id.find_first_not_of("0123456789") != std::string::npos) {
            return fail("appStoreId: expected 1 to 20 digits, found \"" + id + "\"");
        }
        s.appStoreId = id;
        return true;
    }

    bool limits(const Json& v, Settings::Limits& l) {
        if (!v.is_object()) return wrongType("limits", "an object", v);
        for (const auto& [key, value] : v.items()) {
            const std::string where = "limits." + key;
            uint64_t* target = key == "packageDownloadBytes"   ? &l.packageDownloadBytes
                               : key == "packageUnpackedBytes" ? &l.packageUnpackedBytes
                               : key == "packageEntries"       ? &l.packageEntries
                               : key == "replyBytes"           ? &l.replyBytes
                               : key == "logFolderBytes"       ? &l.logFolderBytes
                                                               : nullptr;
            if (!target) return fail("limits: unknown key \"" + key + "\"");
            // The unsigned test turns away negative numbers, fractions and texts; zero needs the
            // second test because it is unsigned too.
            if (!value.is_number_unsigned() || value.get<uint64_t>() == 0) {
                return wrongType(where, "a positive whole number", value);
            }
            *target = value.get<uint64_t>();
            // Comparing addresses tells which limit was just filled; the other limits have no
            // minimum beyond being positive.
            if (target == &l.logFolderBytes && *target < Settings::kMinLogFolderBytes) {
                return fail(where + ": expected at least " +
                            std::to_string(Settings::kMinLogFolderBytes) + " (1 MiB), found " +
                            std::to_string(*target));
            }
        }
        return true;
    }

    bool settings(const Json& root, Settings& s) {
        // Unknown keys are refused before any section is read, so a misspelt section is reported
        // instead of quietly leaving the defaults. Sections are then read in the fixed order
        // below, whatever their order in the text, and the first error ends the reading.
        for (const auto& [key, value] : root.items()) {
            if (key != "hosts" && key != "secrets" && key != "device" &&
                key != "bridgeAllowedHosts" && key != "limits" && key != "appStoreId") {
                return fail("settings: unknown key \"" + key + "\"");
            }
        }
        if (auto it = root.find("hosts"); it != root.end()) {
            if (!hosts(*it, s)) return false;
            // An empty "hosts" object does not count as naming hosts, though it is accepted.
            s.namesHosts = !it->empty();
        }
        if (auto it = root.find("secrets"); it != root.end() && !secrets(*it, s)) return false;
        if (auto it = root.find("device"); it != root.end() && !device(*it, s.device)) return false;
        if (auto it = root.find("bridgeAllowedHosts"); it != root.end() && !allowedHosts(*it, s)) {
            return false;
        }
        if (auto it = root.find("limits"); it != root.end() && !limits(*it, s.limits)) return false;
        if (auto it = root.find("appStoreId"); it != root.end() && !storeId(*it, s)) return false;
        return true;
    }
};

// Guards both g_current and g_retired.
std::mutex g_mutex;
std::shared_ptr<const Settings> g_current;
// Settings replaced by install stay alive: callers may still hold the reference current() gave.
std::vector<std::shared_ptr<const Settings>> g_retired;

}  // namespace

// The base that parse overlays and the value current falls back to. The secrets have to keep the
// lengths that Parser::secrets demands, since they are not checked here.
Settings Settings::defaults() {
    Settings s;
    for (const auto& family : kHostFamilies) s.hosts[family] = kDefaultHost;
    s.contactKeyWrapKey = "Tv4la8Contact2Ky";
    s.contactKeyWrapIv = "3141592653589793";
    s.packageDigestSalt = "M0XvqZjxTW3xvboSRt5Mh3dAwVtRMflhbmuaptt0Azn0DNRUQxA71p2Td8VKqxry";
    s.appStoreId = "1088300001";
    return s;
}

std::optional<Settings> Settings::parse(const std::string& text, std::string* error) {
    const auto root = platform::SettingsFile::parse(text, error);
    if (!root) return std::nullopt;
    // Starting from the defaults lets a text name just what it changes.
    Settings s = defaults();
    Parser parser;
    if (!parser.settings(*root, s)) {
        if (error) *error = parser.error();
        return std::nullopt;
    }
    return s;
}

std::optional<Settings> Settings::loadFile(const std::filesystem::path& file, std::string* error) {
    std::filesystem::path full;
    const auto text = platform::SettingsFile::read(file, &full, error);
    if (!text) return std::nullopt;
    // Parse errors are collected apart so that the full path can be put in front, as in
    // "/dir/file: settings: unknown key ...". A read error goes to the caller's error directly.
    std::string reason;
    auto settings = parse(*text, &reason);
    if (!settings && error) *error = full.string() + ": " + reason;
    return settings;
}

// An unknown family gives an empty text, which callers must expect; the lookup adds no entry.
std::string Settings::host(const std::string& family) const {
    auto it = hosts.find(family);
    return it == hosts.end() ? std::string() : it->second;
}

// The address is stored without the checks that normalizeBaseUrl makes, so the caller must pass a
// well-formed base URL. One trailing slash is removed to match the stored form.
void Settings::pointAllHostsAt(const std::string& baseUrl) {
    std::string url = baseUrl;
    if (!url.empty() && url.back() == '/') url.pop_back();
    for (const auto& family : kHostFamilies) hosts[family] = url;
}

std::string Settings::loopbackHostOf(const std::string& family) {
    std::string host = family;
    // Adding 32 turns an ASCII capital into its small letter: mobilePages gives
    // mobilepages.localhost. Lower case also matches the form of a parsed host.
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return host + ".localhost";
}

void Settings::pointFamiliesAtLoopback(int port) {
    for (const auto& family : kHostFamilies)
        hosts[family] = "http://" + loopbackHostOf(family) + ":" + std::to_string(port);
    // These three hosts also join the bridge's list, without which bridgeAllows would refuse their
    // pages. The search keeps a second call from adding them twice.
    for (const char* family : {"mobilePages", "webSite", "event"}) {
        const std::string host = loopbackHostOf(family);
        if (std::find(bridgeAllowedHosts.begin(), bridgeAllowedHosts.end(), host) ==
            bridgeAllowedHosts.end())
            bridgeAllowedHosts.push_back(host);
    }
}

bool Settings::bridgeAllows(const std::string& url) const {
    // What is checked must be what is sent: curl would stop reading at a NUL, and a user name
    // before the host is how an escaped address points elsewhere.
    if (url.find('\0') != std::string::npos) return false;
    const auto parts = platform::net::parseUrl(url);
    if (!parts || !platform::net::isHttpScheme(parts->scheme) || parts->host.empty() ||
        parts->hasUserInfo)
        return false;
    // The parsed host is in lower case already.
    return std::any_of(bridgeAllowedHosts.begin(), bridgeAllowedHosts.end(),
                       [&parts](const std::string& host) {
                           return platform::text::toLowerAscii(host) == parts->host;
                       });
}

// The defaults are created on first use if nothing was installed. A reference obtained here keeps
// showing the same settings after a later install; call again to see the new ones.
const Settings& Settings::current() {
    std::lock_guard lock(g_mutex);
    if (!g_current) g_current = std::make_shared<const Settings>(defaults());
    return *g_current;
}

void Settings::install(Settings settings) {
    // The device facts and the reply cap are read from settings before it is moved away below, so
    // these calls must stay first. They take effect shortly before current changes.
    platform::DeviceFacts::install(settings.device);
    platform::net::setDefaultBodyCap(settings.limits.replyBytes, kReplyBytesSetting);
    auto next = std::make_shared<const Settings>(std::move(settings));
    std::lock_guard lock(g_mutex);
    // The old value is retired before its pointer is overwritten, and retired values are not
    // released here, so every replacement adds one to the list. On a first install without an
    // earlier current call there is nothing to retire.
    if (g_current) g_retired.push_back(std::move(g_current));
    g_current = std::move(next);
}
