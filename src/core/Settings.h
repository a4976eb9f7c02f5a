#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"

// The deployment's settings: one base URL per host family, the keys the service's formats fix,
// the device facts and the hosts the web bridge may talk to. Every key is optional in the file,
// which the platform reads (platform::SettingsFile).
struct Settings {
    // Bounds on what the service may hand the client, which a deployment may raise.
    struct Limits {
        uint64_t packageDownloadBytes = 64ull * 1024 * 1024;   // one package archive
        uint64_t packageUnpackedBytes = 256ull * 1024 * 1024;  // what one archive unpacks to
        uint64_t packageEntries = 10000;                       // entries of one archive
        // Any service reply that sets no cap of its own: a conversation list of 30,000 groups.
        uint64_t replyBytes = 16ull * 1024 * 1024;
        // All log files together, those waiting for upload and the current ones; at least
        // kMinLogFolderBytes.
        uint64_t logFolderBytes = 32ull * 1024 * 1024;
    };

    // Host families: login, groupMessage, messaging, content, recommendation, log, mobilePages,
    // webSite, appDownload, event, marvixSite, pellorSite. A URL is scheme, host and optional port.
    std::map<std::string, std::string> hosts;
    std::string contactKeyWrapKey;
    std::string contactKeyWrapIv;
    std::string packageDigestSalt;
    platform::DeviceFacts device;
    std::vector<std::string> bridgeAllowedHosts;
    // The number by which the platform's application store knows the application (its rating
    // page and product sheet).
    std::string appStoreId;
    // True when the parsed text named at least one host: the deployment chose its service.
    bool namesHosts = false;
    Limits limits;

    // The defaults of every key.
    static Settings defaults();
    // Parses a settings text over the defaults (a leading UTF-8 byte order mark is skipped);
    // answers nothing (and a reason) when it is not a JSON object, has an unknown key, a value has
    // the wrong type or length, or a URL is not scheme://host[:port].
    static std::optional<Settings> parse(const std::string& text, std::string* error = nullptr);
    static std::optional<Settings> loadFile(const std::filesystem::path& file,
                                            std::string* error = nullptr);

    // The base URL of a host family ("" for an unknown family).
    std::string host(const std::string& family) const;

    // The names of the limits' settings, as a refused reply's record names them.
    static inline const std::string kReplyBytesSetting = "limits.replyBytes";
    static inline const std::string kPackageDownloadBytesSetting = "limits.packageDownloadBytes";
    static inline const std::string kLogFolderBytesSetting = "limits.logFolderBytes";
    // A smaller total leaves too little room for ordinary records to be kept.
    static constexpr uint64_t kMinLogFolderBytes = 1024 * 1024;
    // Points every host family at one base URL (the embedded stand-in service).
    void pointAllHostsAt(const std::string& baseUrl);
    // Points each host family at a loopback name of its own on `port`
    // ("http://groupmessage.localhost:PORT"), so host rules can tell the families apart, and lets
    // the web bridge talk to the mobile-pages, web-site and event hosts.
    void pointFamiliesAtLoopback(int port);
    // The loopback host name of a host family: the family in lower case, then ".localhost".
    static std::string loopbackHostOf(const std::string& family);
    // True when `url` is an http or https address whose host is one of bridgeAllowedHosts
    // (host names compared without case): the only pages and addresses the web bridge serves.
    bool bridgeAllows(const std::string& url) const;

    // The process's settings (defaults until installed). Thread-safe; the reference stays valid
    // after a later install (installed settings are kept for the life of the process). Installing
    // also installs their device facts and the default reply cap (limits.replyBytes) for the
    // platform.
    static const Settings& current();
    static void install(Settings settings);
};

inline const std::vector<std::string> kHostFamilies = {
    "login",       "groupMessage", "messaging",   "content", "recommendation", "log",
    "mobilePages", "webSite",      "appDownload", "event",   "marvixSite",     "pellorSite"};
