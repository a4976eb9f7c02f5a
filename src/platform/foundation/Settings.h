#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

// Facts about the device the client runs on, as the phone platform reported them. Here they come
// from the settings file; tests inject their own.
struct DeviceFacts {
    std::string model = "iPhone";       // the platform's model text
    std::string machine = "iPhone7,2";  // uname's machine field on a device
    std::string systemVersion = "9.3.2";
    std::string idiom = "phone";  // "phone" or "pad"
    double screenWidth = 375;     // points
    double screenHeight = 667;
    std::string vendorId = "6F1D5A3C-2B7E-4C9A-8D10-3E5F7A9B1C2D";
    std::optional<std::string> carrier = std::string("中国移动");
    std::optional<std::string> wifiName = std::string("TivolaLab");
    std::optional<std::string> wifiBssid = std::string("0:11:22:33:44:55");
    std::optional<std::string> interfaceAddress = std::string("192.168.1.23");  // IPv4 of "en0"
    std::string radio = "4G";  // cellular radio kind: "2G", "3G", "4G", "LTE" or another text

    bool isPad() const { return idiom == "pad"; }

    // The facts of this process (defaults until installed). Thread-safe; the reference stays valid
    // after a later install (installed facts are kept for the life of the process).
    static const DeviceFacts& current();
    static void install(DeviceFacts facts);
};

// The settings file of a process: one JSON object whose sections belong to the layers that read
// them. The platform reads the file and its "device" section; the client reads the others with a
// reader of its own built on this one, so every message reads alike ("device.model: expected a
// text, found null").
class SettingsFile {
  public:
    // Parses a settings text (a leading UTF-8 byte order mark is skipped); nothing (and a reason)
    // when it is not valid JSON or its top level is not an object.
    static std::optional<Value> parse(const std::string& text, std::string* error);
    // The text of a settings file; nothing (and a reason) when it cannot be read. `fullPath` gets
    // the absolute path, which every message names.
    static std::optional<std::string> read(const std::filesystem::path& file,
                                           std::filesystem::path* fullPath, std::string* error);

    // The reason of the last check that failed.
    const std::string& error() const { return error_; }

    // Reads the "device" section over `facts`; false when a key is unknown or a value is wrong.
    bool device(const Value& section, DeviceFacts& facts);

  protected:
    // Each check answers false and keeps a reason naming `where` when the value does not fit.
    bool fail(std::string message);
    bool wrongType(const std::string& where, const char* expected, const Value& value);
    bool text(const std::string& where, const Value& value, std::string& out);
    bool optionalText(const std::string& where, const Value& value,
                      std::optional<std::string>& out);
    bool number(const std::string& where, const Value& value, double& out);

  private:
    std::string error_;
};

}  // namespace platform
