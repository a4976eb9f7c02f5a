#pragma once

#include <functional>
#include <string>

namespace platform::web {

// The platform's log for web views: script errors, console lines of pages, scripts not run.
// Written to standard error unless a sink is set (tests collect the lines).
void webLog(const std::string& line);
// nullptr restores standard error.
void setWebLogSink(std::function<void(const std::string& line)> sink);

}  // namespace platform::web
