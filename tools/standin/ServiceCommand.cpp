/*
 * Turns the text after the console's "service" word into one of three actions on the embedded
 * server. "last" formats a recorded request, "history" writes generated messages into the model,
 * and everything else is parsed as a fault and queued for one path. parseServiceFault touches no
 * server, and applyServiceFault checks nothing itself, so a fault has to pass the parser's limits
 * first. No state is kept here between commands.
 */
#include "standin/ServiceCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/console/Console.h"

namespace standin {

namespace {

// Splits on runs of white space, so no word is empty and a path with a space in it cannot be
// given.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// At most nine digits keep the value under 1000000000, which fits a long even where that has 32
// bits. Signs and fractions fail the digit test, while leading zeros pass: "0042" gives 42.
std::optional<long> wholeNumber(const std::string& s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<ServiceFault> parseServiceFault(const std::string& arguments, std::string* error) {
    auto bad = [error](const std::string& why) -> std::optional<ServiceFault> {
        if (error) *error = why + " (usage: service fail PATH STATUS|notjson|delay SECONDS)";
        return std::nullopt;
    };
    const auto w = words(arguments);
    if (w.empty() || w[0] != "fail") return bad("the service only knows \"fail\"");
    if (w.size() < 3) return bad("service fail needs a path and a fault");
    ServiceFault fault;
    fault.path = w[1];
    if (fault.path[0] != '/' || fault.path.find_first_of("?#") != std::string::npos)
        return bad("the path starts with / and has no query");
    if (w[2] == "notjson" && w.size() == 3) {
        fault.kind = ServiceFault::Kind::NotJson;
        return fault;
    }
    if (w[2] == "delay" && w.size() == 4) {
        // -1 marks an unreadable number: stod throws on "abc" and leaves it, and of "5s" it uses
        // only one character of two, so the value is set back.
        double seconds = -1;
        try {
            size_t used = 0;
            seconds = std::stod(w[3], &used);
            if (used != w[3].size()) seconds = -1;
        } catch (...) {
        }
        // stod also reads "inf" and "nan", which isfinite refuses. The cap keeps the conversion to
        // milliseconds in range; "1.5" becomes 1500.
        if (!std::isfinite(seconds) || seconds < 0 ||
            seconds > static_cast<double>(kMaxFaultDelay.count()))
            return bad("the delay is 0 to " + std::to_string(kMaxFaultDelay.count()) + " seconds");
        fault.kind = ServiceFault::Kind::Delay;
        fault.delay = std::chrono::milliseconds(std::llround(seconds * 1000));
        return fault;
    }
    // Unknown faults and wrong word counts end here too: "delay" without its seconds is three
    // words, is no number and gets the general message.
    const auto status = w.size() == 3 ? wholeNumber(w[2]) : std::nullopt;
    if (!status || *status < 100 || *status > 599)
        return bad("the fault is a status 100..599, notjson or delay SECONDS");
    fault.kind = ServiceFault::Kind::Status;
    fault.status = static_cast<int>(*status);
    return fault;
}

// Status and NotJson queue a full reply that takes the endpoint's place, while Delay queues only a
// wait and leaves the answer to the endpoint.
void applyServiceFault(Server& server, const ServiceFault& fault) {
    switch (fault.kind) {
        case ServiceFault::Kind::Status: {
            Reply reply = Reply::json({{"rc", "error"}, {"msg", "scripted failure"}});
            reply.status = fault.status;
            server.script(fault.path, std::move(reply));
            break;
        }
        case ServiceFault::Kind::NotJson:
            // The status stays 200 and the content type still says JSON, so a client can notice
            // the fault only from the body.
            server.script(fault.path, Reply::text("<html><body>not json</body></html>",
                                                  "application/json;charset=UTF-8"));
            break;
        case ServiceFault::Kind::Delay:
            server.delayNext(fault.path, fault.delay);
            break;
    }
}

std::optional<std::string> describeLastRequest(const Server& server, const std::string& path) {
    const auto request = server.lastRequestTo(path);
    if (!request) return std::nullopt;
    std::string out = request->method + " " + request->path;
    for (const auto& [name, value] : request->query) out += "\nquery " + name + " = " + value;
    for (const auto& [name, value] : request->form) out += "\nfield " + name + " = " + value;
    for (const auto& part : request->parts) {
        if (part.filename.empty()) {
            // A plain multipart field is printed from its raw content only when the decoded form
            // has no field of that name, which keeps it from appearing twice.
            if (request->form.count(part.name) == 0)
                out += "\nfield " + part.name + " = " + part.content;
            continue;
        }
        out += "\nfile " + part.name + " = " + part.filename + " (" + part.contentType + ", " +
               std::to_string(part.content.size()) + " bytes)";
    }
    return out;
}

namespace {

// "yyyy-MM-dd HH:mm:ss" read as a wall time, in seconds of the civil calendar.
std::optional<int64_t> wallSeconds(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y},
                                          std::chrono::month{static_cast<unsigned>(mo)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!day.ok()) return std::nullopt;
    // No time zone is applied: "2024-05-10 08:00:00" is 19853 days and 28800 seconds, so
    // 1715328000.
    return std::chrono::sys_days(day).time_since_epoch().count() * int64_t{86400} + h * 3600 +
           mi * 60 + s;
}

// The reverse of wallSeconds for times from 1970 on, as division and remainder round toward zero.
// 1715327820 leaves 28620 seconds of its day, which gives 07:57:00.
std::string wallText(int64_t seconds) {
    const std::chrono::sys_days days{std::chrono::days{seconds / 86400}};
    const std::chrono::year_month_day day{days};
    const int64_t rest = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

}  // namespace

// The whole change happens inside one withModel call, so an endpoint handler, which runs under the
// same lock, cannot see a half-built history.
void fillHistory(Server& server, const std::string& groupId, long count) {
    server.withModel([&](Model& model) {
        std::string last = "2024-05-10 08:00:00";
        const auto lists = model.data.find("groupLists");
        if (lists != model.data.end() && lists->is_object()) {
            for (const auto& [webId, list] : lists->items()) {
                if (!list.is_array()) continue;
                for (const auto& group : list) {
                    const auto id = group.find("groupId");
                    const auto date = group.find("lastDate");
                    if (id == group.end() || date == group.end() || !date->is_string()) continue;
                    // Group ids may be strings or numbers in the data; dump() turns the number 42
                    // into "42" for the comparison. The search goes on after a match, so the last
                    // one sets the date.
                    if ((id->is_string() ? id->get<std::string>() : id->dump()) == groupId)
                        last = date->get<std::string>();
                }
            }
        }
        // A date that cannot be parsed falls back to the default. value_or evaluates its argument
        // even when unused, so the literal must stay a valid time.
        const int64_t end = wallSeconds(last).value_or(*wallSeconds("2024-05-10 08:00:00"));
        nlohmann::json items = nlohmann::json::array();
        for (long i = 0; i < count; ++i) {
            const std::string n = std::to_string(i + 1);
            // Counting back from the end puts the last message exactly on it: 3 messages ending at
            // 08:00:00 get 07:54:00, 07:57:00 and 08:00:00. sendFlag runs 1, 2, 1 in step with the
            // two texts.
            items.push_back(
                {{"msgId", 9000000 + i},
                 {"fileType", 0},
                 {"fileId", 0},
                 {"file_duration", 0},
                 {"fileName", ""},
                 {"filePath", ""},
                 {"msgContent", i % 2 == 0 ? "第" + n + "条：今天的作业请在晚上八点前完成"
                                           : "第" + n + "条：收到，谢谢老师"},
                 {"sendFlag", i % 2 + 1},
                 {"sendDate", wallText(end - (count - 1 - i) * 180)}});
        }
        model.data["groupMessages"][groupId] = std::move(items);
    });
}

void addServiceConsoleCommand(Server& server) {
    platform::console::Console::addCommand(
        "service",
        "service fail PATH STATUS|notjson|delay SECONDS\n"
        "                        the embedded service answers the next request to PATH with\n"
        "                        that status, with a body that is not JSON, or that many\n"
        "                        seconds late\n"
        "service last PATH       prints the fields of the last request the service got at PATH\n"
        "service history GROUP COUNT\n"
        "                        the conversation GROUP holds COUNT (1 to 100000) messages,\n"
        "                        fetched by a client that opens it for the first time",
        [&server](const std::string& arguments) -> platform::console::CommandResult {
            const auto w = words(arguments);
            if (!w.empty() && w[0] == "last") {
                if (w.size() != 2) return {false, "usage: service last PATH", false};
                const auto described = describeLastRequest(server, w[1]);
                if (!described) return {false, "the service got no request at " + w[1], false};
                return {true, *described + "\n", false};
            }
            if (!w.empty() && w[0] == "history") {
                const auto count = w.size() == 3 ? wholeNumber(w[2]) : std::nullopt;
                if (!count || *count < 1 || *count > kMaxHistory)
                    return {false, "usage: service history GROUP COUNT (1 to 100000)", false};
                fillHistory(server, w[1], *count);
                return {true, "the conversation " + w[1] + " holds " + w[2] + " messages\n", false};
            }
            // Any other first word, or none, reaches the fault parser, whose message then explains
            // the usage.
            std::string error;
            const auto fault = parseServiceFault(arguments, &error);
            if (!fault) return {false, error, false};
            applyServiceFault(server, *fault);
            return {};
        });
}

}  // namespace standin
