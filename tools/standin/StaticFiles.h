#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/Server.h"

namespace standin {

// The reply for a GET of `path` from the files under `root`: the file's bytes with the content
// type of its extension ("/" and folders give their index.html). Nothing when there is no such
// file, when the path leaves `root` (".." segments, links out of it) or the file is larger than
// the cap.
std::optional<Reply> staticFileReply(const std::filesystem::path& root, const std::string& path);

// The largest static file served.
inline constexpr std::uintmax_t kMaxStaticFileBytes = 16u * 1024 * 1024;

// Fixture addresses name a host family and no port ("http://content.localhost/images/1.png");
// this gives every such address in `data` the running service's port.
void pinFamilyAddresses(nlohmann::json& data, int port);
// "http://content.localhost/images/1.png" with `port` after the host; other texts as they are.
std::string pinFamilyAddress(const std::string& text, int port);

}  // namespace standin
