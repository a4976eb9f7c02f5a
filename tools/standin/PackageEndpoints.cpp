// The offline-package endpoints: the home module list and the latest-package list on the
// group-message host, the package archives (with byte ranges), and the ads and recommendations
// of the recommendation host.
//
// Model keys they read:
//   "homeModules"          the module list, as the service sends it ("moudleEntrance" spelled so)
//   "h5Packages"           package descriptions: {"moduleId", "version", "packageType" (0 full,
//                          else incremental over "base"), "networkType", "dirs", "deleteFiles",
//                          "deleteDirs", "files": {path: text}}; archives are built from them
//   "h5Announced"          {moduleId: version}: what the latest-package list announces
//   "homeRecommendations"  {"adsList", "recsList"} as the recommendation service sends them
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/Settings.h"
#include "standin/Endpoints.h"
#include "standin/PackageArchive.h"
#include "standin/Server.h"

namespace standin {

namespace {

const char* kDownloadPath = "/h5pack/download.do";

// Matches by text, so a "moduleId" of 12 and one of "12" both answer to "12", while "version" has
// to be a string. The first match wins when a description is repeated. The pointer leads into
// model.data and holds only as long as the model is unchanged; the server keeps its lock for the
// whole of a handler call.
const nlohmann::json* findPackage(const Model& model, const std::string& moduleId,
                                  const std::string& version) {
    const auto packages = model.data.find("h5Packages");
    if (packages == model.data.end() || !packages->is_array()) return nullptr;
    for (const nlohmann::json& package : *packages) {
        if (!package.is_object()) continue;
        const auto id = package.find("moduleId");
        const auto ver = package.find("version");
        if (id == package.end() || ver == package.end() || !ver->is_string()) continue;
        const std::string idText = id->is_string() ? id->get<std::string>() : id->dump();
        if (idText == moduleId && ver->get<std::string>() == version) return &package;
    }
    return nullptr;
}

// A missing key, or one that is not an array, gives an empty list, and items that are not strings
// are skipped.
std::vector<std::string> texts(const nlohmann::json& package, const char* key) {
    std::vector<std::string> out;
    const auto list = package.find(key);
    if (list == package.end() || !list->is_array()) return out;
    for (const auto& item : *list) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

PackageContents contentsOf(const nlohmann::json& package) {
    PackageContents contents;
    const auto files = package.find("files");
    if (files != package.end() && files->is_object()) {
        for (const auto& [path, text] : files->items()) {
            // A value that is not a string is written as its compact JSON text, so {"a.json":
            // {"x": 1}} gives the file a.json the bytes {"x":1}.
            contents.files[path] = text.is_string() ? text.get<std::string>() : text.dump();
        }
    }
    contents.dirs = texts(package, "dirs");
    contents.deleteFiles = texts(package, "deleteFiles");
    contents.deleteDirs = texts(package, "deleteDirs");
    contents.deflate = true;
    return contents;
}

// A description without "packageType" counts as full. The number is compared as a double and the
// text exactly, so 0, 0.0 and "0" are full, and anything else present is incremental.
bool isFull(const nlohmann::json& package) {
    const auto type = package.find("packageType");
    return type == package.end() || (type->is_number() && type->get<double>() == 0) ||
           (type->is_string() && type->get<std::string>() == "0");
}

// The files a package leaves installed: its own for a full package; for an incremental one,
// its base's after its deletions, with its own files over them.
std::optional<std::map<std::string, std::string>> installedFiles(const Model& model,
                                                                 const nlohmann::json& package,
                                                                 int depth = 0) {
    const PackageContents contents = contentsOf(package);
    // A full package ends the recursion. For example, if full 1.0 holds a and b, and 1.1 over 1.0
    // deletes b and carries c, then 1.1 leaves a and c.
    if (isFull(package)) return contents.files;
    const auto base = package.find("base");
    // The depth limit stops a chain of bases that leads back to itself, which would otherwise
    // recurse without end. A missing or non-string base gives nothing, as the merged result cannot
    // be worked out.
    if (depth > 16 || base == package.end() || !base->is_string()) return std::nullopt;
    const auto id = package.find("moduleId");
    // "moduleId" can be dereferenced unchecked because the package came from findPackage, which
    // passes over descriptions without one. The base is looked up under the same module, so "base"
    // names just a version.
    const nlohmann::json* basePackage = findPackage(
        model, id->is_string() ? id->get<std::string>() : id->dump(), base->get<std::string>());
    if (!basePackage) return std::nullopt;
    const auto baseFiles = installedFiles(model, *basePackage, depth + 1);
    if (!baseFiles) return std::nullopt;
    return mergedFiles(*baseFiles, contents);
}

// Archives are built once per description.
std::optional<std::string> archiveOf(const Model& model, const nlohmann::json& package) {
    static std::mutex mutex;
    static std::map<std::string, std::string> built;
    const std::string salt = Settings::current().packageDigestSalt;
    // The salt is part of the key because the digests inside the archive depend on it: with
    // another salt, the same description is built again.
    const std::string key = salt + "\n" + package.dump();
    {
        // The lock covers the lookup and later the store, but not the build between them. Two
        // callers that miss together both build, which does no harm since equal entries give equal
        // bytes.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = built.find(key); it != built.end()) return it->second;
    }
    PackageContents contents = contentsOf(package);
    if (!isFull(package)) {
        // The archive of an incremental package carries its own files, but its manifest has to
        // list the merged result. When the chain of bases cannot be followed there is no archive,
        // and that outcome is not cached, so a base added later is picked up.
        const auto listed = installedFiles(model, package);
        if (!listed) return std::nullopt;
        contents.listedFiles = *listed;
    }
    const std::string bytes = buildPackageArchive(contents, salt);
    std::lock_guard<std::mutex> lock(mutex);
    built[key] = bytes;
    return bytes;
}

std::string hostOf(const RecordedRequest& request) {
    // Uses the host the client itself called, port included, so the download link leads back to
    // this server under an address the client can already reach.
    return "http://" + request.header("host").value_or("127.0.0.1");
}

Reply moduleList(const RecordedRequest&, Model& model) {
    // Without the model key the reply still succeeds, with an empty list.
    const auto it = model.data.find("homeModules");
    return Reply::json(
        {{"_rc", "success"},
         {"homeModuleList", it != model.data.end() ? *it : nlohmann::json::array()}});
}

Reply latestPackages(const RecordedRequest& request, Model& model) {
    nlohmann::json target = nlohmann::json::array();
    const auto announced = model.data.find("h5Announced");
    if (announced != model.data.end() && announced->is_object()) {
        for (const auto& [moduleId, version] : announced->items()) {
            // An announced version is left out, without an error, when it is not a string, has no
            // matching description or has no archive that can be built. The others are still sent.
            if (!version.is_string()) continue;
            const nlohmann::json* package = findPackage(model, moduleId, version);
            if (!package) continue;
            const auto bytes = archiveOf(model, *package);
            if (!bytes) continue;
            // The digest is taken over the same bytes that download() serves, since both get them
            // from archiveOf. "moduleId" is copied from the description, so a number stays a
            // number there, while the link uses its text form.
            target.push_back(
                {{"moduleId", package->at("moduleId")},
                 {"version", version},
                 {"packageType", package->value("packageType", nlohmann::json(0))},
                 {"url", hostOf(request) + kDownloadPath + "?moduleId=" + moduleId +
                             "&version=" + version.get<std::string>()},
                 {"networkType", package->value("networkType", nlohmann::json(0))},
                 {"md5", saltedDigest(*bytes, Settings::current().packageDigestSalt)}});
        }
    }
    return Reply::json({{"_rc", "success"}, {"targetH5", target}});
}

// "bytes=N-" or "bytes=N-M"; nothing for anything else.
std::optional<std::pair<uint64_t, std::optional<uint64_t>>> parseRange(const std::string& value) {
    const std::string prefix = "bytes=";
    if (value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string bounds = value.substr(prefix.size());
    const size_t dash = bounds.find('-');
    // A suffix range such as "bytes=-500" has its dash at 0 and is not taken as a range, so
    // download() sends the whole archive.
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    try {
        // stoull throws on text that does not start as a number and on values beyond 64 bits; both
        // end in the catch below as "no range".
        const uint64_t first = std::stoull(bounds.substr(0, dash));
        const std::string last = bounds.substr(dash + 1);
        // An open end stays empty here, because the size needed to fill it in is known only to the
        // caller: "bytes=100-" gives 100 and no last byte.
        if (last.empty()) return std::make_pair(first, std::optional<uint64_t>());
        return std::make_pair(first, std::optional<uint64_t>(std::stoull(last)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Reply download(const RecordedRequest& request, Model& model) {
    const nlohmann::json* package = findPackage(model, request.field("moduleId").value_or(""),
                                                request.field("version").value_or(""));
    // An unknown package and one whose archive cannot be built look the same to the client: 404.
    const auto bytes = package ? archiveOf(model, *package) : std::nullopt;
    if (!bytes) {
        Reply missing = Reply::text("not found", "text/html");
        missing.status = 404;
        return missing;
    }
    Reply reply;
    reply.contentType = "application/zip";
    reply.headers.emplace("Accept-Ranges", "bytes");
    const uint64_t size = bytes->size();
    const auto range = parseRange(request.header("range").value_or(""));
    if (!range) {
        reply.body = *bytes;
        return reply;
    }
    // This has to come before the arithmetic below. It also takes every range on an empty archive,
    // so size - 1 cannot wrap around there.
    if (range->first >= size) {
        reply.status = 416;
        reply.contentType.clear();
        reply.headers.emplace("Content-Range", "bytes */" + std::to_string(size));
        return reply;
    }
    // Both ends are inclusive, and an end past the archive is cut to its last byte. With 1000
    // bytes, "bytes=200-" gives last 999, a body of 800 bytes and "bytes 200-999/1000";
    // "bytes=990-2000" gives the final 10 bytes.
    const uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
    reply.status = 206;
    reply.body = bytes->substr(range->first, last - range->first + 1);
    reply.headers.emplace("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                               std::to_string(last) + "/" + std::to_string(size));
    return reply;
}

Reply recommendations(const RecordedRequest&, Model& model) {
    nlohmann::json reply = {{"_rc", "success"}};
    const auto it = model.data.find("homeRecommendations");
    if (it != model.data.end() && it->is_object()) {
        // The model's keys are written over the default, so a fixture that holds its own "_rc" can
        // turn the reply into a failure.
        for (const auto& [key, value] : it->items()) reply[key] = value;
    }
    return Reply::json(reply);
}

}  // namespace

// Each handler is entered under one method and an exact path. The download path is the same
// constant that latestPackages puts into its links, so the two cannot drift apart.
void installPackageEndpoints(Server& server) {
    server.handle("POST", "/client/gethomemodule.do", moduleList);
    server.handle("POST", "/client/geth5upcfg.do", latestPackages);
    server.handle("GET", kDownloadPath, download);
    server.handle("POST", "/client/getrec.do", recommendations);
}

}  // namespace standin
