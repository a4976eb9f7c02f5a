/*
 * Holds the device facts shared by the whole process and turns a settings file into such facts.
 * The steps chain: read gives the file's text, parse makes a JSON object of it, device checks the
 * section passed to it key by key and writes into a DeviceFacts, and install makes facts the ones
 * current returns. read and parse report failure through an optional and an error pointer, while
 * the member checks return false and leave the reason in error_.
 */
#include "platform/foundation/Settings.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/FileAccess.h"

namespace platform {

namespace {

// The wording completes "expected ..., found ..." in wrongType. Integer, unsigned and floating
// values have separate type tags and share the default branch.
const char* typeName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return "a bool";
        case Value::value_t::string:
            return "a text";
        case Value::value_t::array:
            return "an array";
        case Value::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

// Guards both g_current and g_retired; the facts themselves are const, so reading them through a
// reference needs no lock.
std::mutex g_settingsMutex;
std::shared_ptr<const DeviceFacts> g_current;
// Facts replaced by install stay alive: callers may still hold the reference current() gave.
std::vector<std::shared_ptr<const DeviceFacts>> g_retired;

}  // namespace

const DeviceFacts& DeviceFacts::current() {
    std::lock_guard lock(g_settingsMutex);
    // The defaults are built on the first call if nothing was installed before. They count as
    // current facts from then on, so a later install retires them like any others.
    if (!g_current) g_current = std::make_shared<const DeviceFacts>();
    return *g_current;
}

void DeviceFacts::install(DeviceFacts facts) {
    auto next = std::make_shared<const DeviceFacts>(std::move(facts));
    std::lock_guard lock(g_settingsMutex);
    // Moving the old pointer into the list keeps its object at the same address, which is what
    // holds earlier references valid. Dropping it here would leave them dangling.
    if (g_current) g_retired.push_back(std::move(g_current));
    g_current = std::move(next);
}

std::optional<Value> SettingsFile::parse(const std::string& text, std::string* error) {
    Value root;
    try {
        // The JSON parser skips a UTF-8 byte order mark at the start.
        root = Value::parse(text);
    } catch (const Value::parse_error& e) {
        // error may be null when the caller does not want the reason; this holds for read as well.
        if (error) *error = std::string("settings: not valid JSON: ") + e.what();
        return std::nullopt;
    }
    if (!root.is_object()) {
        if (error) *error = "settings: the top level is not a JSON object";
        return std::nullopt;
    }
    return root;
}

std::optional<std::string> SettingsFile::read(const std::filesystem::path& file,
                                              std::filesystem::path* fullPath, std::string* error) {
    // Messages name the full path: a relative one says nothing of where it was looked for.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec) full = file;
    // Set before the first check that can fail, so the caller has the path for its own messages
    // even when nothing is returned.
    if (fullPath) *fullPath = full;
    // Opening a directory for reading can succeed on POSIX systems, so the stream test below would
    // not reliably catch this case.
    if (std::filesystem::is_directory(full, ec)) {
        if (error) *error = "settings: " + full.string() + " is a directory, not a file";
        return std::nullopt;
    }
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        const std::string why = whyUnreadable(full);
        if (error)
            *error = "settings: cannot read " + full.string() + (why.empty() ? "" : ": " + why);
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // An empty file gives an empty text here, not a failure; parse then rejects it as invalid
    // JSON.
    return buffer.str();
}

// Returns false so that a check can record its reason and fail in one return statement. A later
// successful check does not clear error_, so it has meaning only after a false result.
bool SettingsFile::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool SettingsFile::wrongType(const std::string& where, const char* expected, const Value& v) {
    return fail(where + ": expected " + expected + ", found " + typeName(v));
}

bool SettingsFile::text(const std::string& where, const Value& v, std::string& out) {
    if (!v.is_string()) return wrongType(where, "a text", v);
    out = v.get<std::string>();
    return true;
}

bool SettingsFile::optionalText(const std::string& where, const Value& v,
                                std::optional<std::string>& out) {
    // An explicit null clears the value, while a key left out of the section keeps what the facts
    // held. With the defaults, "carrier": null means no carrier, but no "carrier" key means the
    // default one.
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_string()) return wrongType(where, "a text or null", v);
    out = v.get<std::string>();
    return true;
}

bool SettingsFile::number(const std::string& where, const Value& v, double& out) {
    if (!v.is_number()) return wrongType(where, "a number", v);
    out = v.get<double>();
    // out is already overwritten at this point, so after a failure it holds the rejected number,
    // for example 0 or -5.
    if (!(out > 0)) return fail(where + ": expected a positive number");
    return true;
}

// Keys absent from the section leave their fields alone, so an empty object succeeds and changes
// nothing. Reading stops at the first bad key, and fields written before it keep their new values;
// after false, d may be partly updated.
bool SettingsFile::device(const Value& v, DeviceFacts& d) {
    if (!v.is_object()) return wrongType("device", "an object", v);
    for (const auto& [key, value] : v.items()) {
        const std::string where = "device." + key;
        bool ok;
        if (key == "model") {
            ok = text(where, value, d.model);
        } else if (key == "machine") {
            ok = text(where, value, d.machine);
        } else if (key == "systemVersion") {
            ok = text(where, value, d.systemVersion);
        } else if (key == "idiom") {
            ok = text(where, value, d.idiom);
            // isPad compares with "pad" exactly, so other spellings are refused here. Testing ok
            // first keeps the wrong-type reason from being replaced by this one.
            if (ok && d.idiom != "phone" && d.idiom != "pad") {
                ok = fail(where + ": expected \"phone\" or \"pad\", found \"" + d.idiom + "\"");
            }
        } else if (key == "screenWidth") {
            ok = number(where, value, d.screenWidth);
        } else if (key == "screenHeight") {
            ok = number(where, value, d.screenHeight);
        } else if (key == "vendorId") {
            ok = text(where, value, d.vendorId);
        } else if (key == "carrier") {
            ok = optionalText(where, value, d.carrier);
        } else if (key == "wifiName") {
            ok = optionalText(where, value, d.wifiName);
        } else if (key == "wifiBssid") {
            ok = optionalText(where, value, d.wifiBssid);
        } else if (key == "interface") {
            ok = optionalText(where, value, d.interfaceAddress);
        } else if (key == "radio") {
            ok = text(where, value, d.radio);
        } else {
            // An unknown key is an error, so a misspelled name is reported instead of silently
            // leaving the default in force.
            ok = fail("device: unknown key \"" + key + "\"");
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace platform
