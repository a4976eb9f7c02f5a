// Builds the offline packages that ship with the application, at build time.
//
//   tivola-h5pack <packages-src> <out-dir> <h5PackDefaults.json>
//
// Every folder <packages-src>/<moduleId> holds "manifest.json" ({"version", "dirs",
// "deleteFiles", "deleteDirs"}) and the package's files under "files/". Each becomes
// <out-dir>/<moduleId>.zip with its "config.json" and "config.md5", digests salted with the
// deployment's default salt (Settings::defaults(), the same the client uses unless a settings
// file overrides secrets.packageDigestSalt). The archives are byte for byte reproducible, so the
// shipped list can name their digests: the tool fails, naming the right values, when an entry of
// h5PackDefaults.json does not match its archive.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/Settings.h"
#include "standin/PackageArchive.h"

namespace fs = std::filesystem;

namespace {

// An empty file yields an empty string, while a file that cannot be opened yields nullopt, so
// callers can tell the two apart.
std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Leaving an identical file alone keeps its modification time, so build steps that depend on the
// archive need not run again. A missing file reads as nullopt, which equals no string, and is
// therefore written.
bool writeIfChanged(const fs::path& file, const std::string& bytes) {
    if (readFile(file) == bytes) return true;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// A missing key or a value that is not a list gives an empty list. An item that is not a string
// makes get() throw, and main does not catch it.
std::vector<std::string> texts(const nlohmann::json& manifest, const char* key) {
    std::vector<std::string> out;
    if (manifest.contains(key) && manifest[key].is_array()) {
        for (const auto& item : manifest[key]) out.push_back(item.get<std::string>());
    }
    return out;
}

// The constant 1 serves twice: as the exit code in "return fail(...)" and as the step in "errors
// += fail(...)".
int fail(const std::string& message) {
    std::cerr << "tivola-h5pack: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return fail("usage: tivola-h5pack <packages-src> <out-dir> <h5PackDefaults.json>");
    }
    const fs::path sources = argv[1];
    const fs::path out = argv[2];
    const fs::path defaultsFile = argv[3];
    const std::string salt = Settings::defaults().packageDigestSalt;

    const auto defaultsText = readFile(defaultsFile);
    if (!defaultsText) return fail("cannot read " + defaultsFile.string());
    // Parsing without exceptions turns bad syntax into a discarded value, which is not an array,
    // so the next check covers both cases.
    const nlohmann::json defaults = nlohmann::json::parse(*defaultsText, nullptr, false);
    if (!defaults.is_array()) return fail(defaultsFile.string() + " is not a JSON list");

    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return fail("cannot create " + out.string());

    std::vector<fs::path> modules;
    for (const auto& entry : fs::directory_iterator(sources, ec)) {
        if (entry.is_directory()) modules.push_back(entry.path());
    }
    if (ec) return fail("cannot list " + sources.string());
    // Directory iteration has no specified order; sorting keeps the order of work and messages the
    // same from run to run.
    std::sort(modules.begin(), modules.end());

    // Problems with single modules are counted instead of ending the run, so one build reports the
    // wrong entries of several packages together.
    int errors = 0;
    size_t built = 0;
    for (const fs::path& module : modules) {
        const std::string moduleId = module.filename().string();
        const auto manifestText = readFile(module / "manifest.json");
        const nlohmann::json manifest =
            nlohmann::json::parse(manifestText.value_or(""), nullptr, false);
        if (!manifest.is_object() || !manifest.contains("version")) {
            errors += fail(moduleId + ": missing or unreadable manifest.json");
            continue;
        }
        standin::PackageContents contents;
        contents.dirs = texts(manifest, "dirs");
        contents.deleteFiles = texts(manifest, "deleteFiles");
        contents.deleteDirs = texts(manifest, "deleteDirs");
        const fs::path files = module / "files";
        for (const auto& entry : fs::recursive_directory_iterator(files, ec)) {
            if (!entry.is_regular_file()) continue;
            // The archive name is relative to "files" and uses forward slashes on every platform:
            // "files/h5/a.js" is stored under "h5/a.js".
            const std::string relative = entry.path().lexically_relative(files).generic_string();
            contents.files[relative] = readFile(entry.path()).value_or("");
        }
        const std::string bytes = standin::buildPackageArchive(contents, salt);
        // The archive is written before its digest is compared, so it is in place even when the
        // list turns out to be outdated.
        if (!writeIfChanged(out / (moduleId + ".zip"), bytes)) {
            errors += fail("cannot write " + (out / (moduleId + ".zip")).string());
            continue;
        }
        ++built;

        const std::string version = manifest["version"].get<std::string>();
        const std::string digest = standin::saltedDigest(bytes, salt);
        const auto listed = std::find_if(defaults.begin(), defaults.end(), [&](const auto& e) {
            // dump() gives JSON text, so the number 12 matches the folder "12", while the string
            // "12" keeps its quotes and does not match. Module ids in the list must therefore be
            // numbers.
            return e.is_object() && e.contains("moduleId") && e["moduleId"].dump() == moduleId;
        });
        if (listed == defaults.end()) {
            errors += fail(defaultsFile.string() + " lacks module " + moduleId);
        } else if (listed->value("packVersion", "") != version ||
                   listed->value("md5ForPack", "") != digest) {
            errors += fail(defaultsFile.string() + ": module " + moduleId +
                           " must have \"packVersion\": \"" + version +
                           "\" and \"md5ForPack\": \"" + digest + "\"");
        }
    }
    // The loop above goes from package folders to list entries; this one goes the other way and
    // finds entries whose folder is gone.
    for (const auto& entry : defaults) {
        const std::string moduleId =
            entry.is_object() ? entry.value("moduleId", nlohmann::json()).dump() : "";
        if (!fs::is_directory(sources / moduleId)) {
            errors += fail(defaultsFile.string() + " lists module " + moduleId +
                           " without a package source");
        }
    }
    if (errors > 0) return 1;
    std::cout << "tivola-h5pack: " << built << " packages in " << out.string() << "\n";
    return 0;
}
