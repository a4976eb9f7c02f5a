/*
 * Keeps the process-wide default body cap and the header table, and builds GET and POST requests.
 * A new Request copies the cap and its setting name through its member initialisers, so a later
 * change reaches only requests made afterwards. Header lookups, replacements and removals share
 * one comparison that ignores ASCII case.
 */
#include "platform/net/HttpRequest.h"

#include <algorithm>
#include <mutex>

namespace platform::net {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size check comes first because std::equal with three iterators would read past the end of a
// shorter b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

struct BodyCap {
    std::mutex mutex;
    uint64_t bytes = kDefaultMaxBodyBytes;
    std::string setting;
};

// Created on first use, so a Request built during static initialisation still finds a ready mutex.
BodyCap& bodyCap() {
    static BodyCap cap;
    return cap;
}

}  // namespace

void setDefaultBodyCap(uint64_t bytes, std::string setting) {
    auto& cap = bodyCap();
    std::lock_guard lock(cap.mutex);
    cap.bytes = bytes;
    cap.setting = std::move(setting);
}

uint64_t defaultMaxBodyBytes() {
    auto& cap = bodyCap();
    std::lock_guard lock(cap.mutex);
    return cap.bytes;
}

std::string defaultMaxBodySetting() {
    auto& cap = bodyCap();
    std::lock_guard lock(cap.mutex);
    return cap.setting;
}

void HeaderList::set(std::string name, std::string value) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return sameName(e.first, name); });
    // A replaced header keeps its position and first spelling: "Accept" set again as "ACCEPT"
    // stays one "Accept" entry with the new value.
    if (it != entries_.end()) {
        it->second = std::move(value);
    } else {
        entries_.emplace_back(std::move(name), std::move(value));
    }
}

std::optional<std::string> HeaderList::get(std::string_view name) const {
    for (const auto& [n, v] : entries_) {
        if (sameName(n, name)) return v;
    }
    return std::nullopt;
}

void HeaderList::remove(std::string_view name) {
    std::erase_if(entries_, [&](const auto& e) { return sameName(e.first, name); });
}

Request Request::get(std::string url) {
    Request r;
    r.url = std::move(url);
    r.method = "GET";
    return r;
}

Request Request::post(std::string url, std::vector<std::pair<std::string, std::string>> fields,
                      FormEncoding encoding) {
    // The method stays at Request's own default, POST.
    Request r;
    r.url = std::move(url);
    r.fields = std::move(fields);
    r.formEncoding = encoding;
    return r;
}

}  // namespace platform::net
