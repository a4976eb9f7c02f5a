/*
 * Passes each log line to the sink that is set, or writes it to standard error when none is.
 */
#include "platform/web/WebLog.h"

#include <cstdio>
#include <mutex>

namespace platform::web {

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

}  // namespace

void webLog(const std::string& line) {
    // The sink is copied under the lock and called outside it, so it may log or replace itself
    // without deadlock.
    std::function<void(const std::string&)> s;
    {
        std::lock_guard lock(sinkMutex());
        s = sink();
    }
    if (s) {
        s(line);
    } else {
        std::fprintf(stderr, "WebView: %s\n", line.c_str());
    }
}

void setWebLogSink(std::function<void(const std::string& line)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace platform::web
