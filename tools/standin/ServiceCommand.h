#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "standin/Server.h"

namespace standin {

// A fault the console asks of the embedded service for the next request to a path.
struct ServiceFault {
    enum class Kind { Status, NotJson, Delay };
    Kind kind = Kind::Status;
    std::string path;
    int status = 500;
    std::chrono::milliseconds delay{0};
};

// The longest delay the console may ask for.
inline constexpr std::chrono::seconds kMaxFaultDelay{600};

// Parses "fail PATH STATUS", "fail PATH notjson" or "fail PATH delay SECONDS"; nothing (and the
// reason) for anything else. PATH starts with "/"; STATUS is 100..599.
std::optional<ServiceFault> parseServiceFault(const std::string& arguments,
                                              std::string* error = nullptr);
// Makes the next request to the fault's path meet it: the status (with a short JSON body), a
// 200 reply whose body is not JSON, or the usual answer that much later.
void applyServiceFault(Server& server, const ServiceFault& fault);
// The last request the service got at `path`: method and path, then one line per query value,
// form field and file part ("field NAME = VALUE", "file NAME = FILENAME (TYPE, N bytes)");
// nothing when none came.
std::optional<std::string> describeLastRequest(const Server& server, const std::string& path);
// The most messages `service history` puts in a conversation.
inline constexpr long kMaxHistory = 100000;
// Replaces the history of conversation `groupId` with `count` text messages, alternately the
// user's and the other side's, three minutes apart and ending at the conversation's last date in
// the group lists (2024-05-10 08:00:00 when no list names it): a long conversation for the
// console. A client that has not stored that conversation yet fetches all of it when it opens.
void fillHistory(Server& server, const std::string& groupId, long count);
// Adds the console command "service fail PATH STATUS|notjson|delay SECONDS" (and "service last
// PATH", printing describeLastRequest, and "service history GROUP COUNT") acting on `server`,
// which must outlive the console's use of it.
void addServiceConsoleCommand(Server& server);

}  // namespace standin
