#include "standin/ServiceCommand.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "platform/console/Console.h"

namespace standin {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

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
        double seconds = -1;
        try {
            size_t used = 0;
            seconds = std::stod(w[3], &used);
            if (used != w[3].size()) seconds = -1;
        } catch (...) {
        }
        if (!std::isfinite(seconds) || seconds < 0 ||
            seconds > static_cast<double>(kMaxFaultDelay.count()))
            return bad("the delay is 0 to " + std::to_string(kMaxFaultDelay.count()) + " seconds");
        fault.kind = ServiceFault::Kind::Delay;
        fault.delay = std::chrono::milliseconds(std::llround(seconds * 1000));
        return fault;
    }
    const auto status = w.size() == 3 ? wholeNumber(w[2]) : std::nullopt;
    if (!status || *status < 100 || *status > 599)
        return bad("the fault is a status 100..599, notjson or delay SECONDS");
    fault.kind = ServiceFault::Kind::Status;
    fault.status = static_cast<int>(*status);
    return fault;
}

void applyServiceFault(Server& server, const ServiceFault& fault) {
    switch (fault.kind) {
        case ServiceFault::Kind::Status: {
            Reply reply = Reply::json({{"rc", "error"}, {"msg", "scripted failure"}});
            reply.status = fault.status;
            server.script(fault.path, std::move(reply));
            break;
        }
        case ServiceFault::Kind::NotJson:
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
            if (request->form.count(part.name) == 0)
                out += "\nfield " + part.name + " = " + part.content;
            continue;
        }
        out += "\nfile " + part.name + " = " + part.filename + " (" + part.contentType + ", " +
               std::to_string(part.content.size()) + " bytes)";
    }
    return out;
}

void addServiceConsoleCommand(Server& server) {
    platform::console::Console::addCommand(
        "service",
        "service fail PATH STATUS|notjson|delay SECONDS\n"
        "                        the embedded service answers the next request to PATH with\n"
        "                        that status, with a body that is not JSON, or that many\n"
        "                        seconds late\n"
        "service last PATH       prints the fields of the last request the service got at PATH",
        [&server](const std::string& arguments) -> platform::console::CommandResult {
            const auto w = words(arguments);
            if (!w.empty() && w[0] == "last") {
                if (w.size() != 2) return {false, "usage: service last PATH", false};
                const auto described = describeLastRequest(server, w[1]);
                if (!described) return {false, "the service got no request at " + w[1], false};
                return {true, *described + "\n", false};
            }
            std::string error;
            const auto fault = parseServiceFault(arguments, &error);
            if (!fault) return {false, error, false};
            applyServiceFault(server, *fault);
            return {};
        });
}

}  // namespace standin
