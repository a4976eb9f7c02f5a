// The login service ("/login/ajax/..."), the user information of the group-message host and the
// push registration of the mobile pages host. Accounts come from the fixtures' "accounts": each
// with its user name, password, password scheme and identities. A pre-login issues a fresh key;
// the login checks the password encoded with it and starts a session (cookie "JSESSIONID"),
// which the identity selection, the user information and the keep-alive require. Any other
// password is refused with the text of "loginRefusals".
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/foundation/Text.h"
#include "platform/security/Crypto.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"
#include "standin/Session.h"

namespace standin {

namespace {

using nlohmann::json;

const std::string kSessionCookie = "JSESSIONID";

// The parameter is unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string sha1Hex(const std::string& text) {
    return platform::crypto::hexLower(platform::crypto::sha1(text));
}

// The password as the client must send it for this scheme and key.
std::string encodedPassword(const std::string& password, const std::string& cryptType,
                            const std::string& key) {
    // The inner digest is put in upper case before the key is appended. The outer hash covers
    // those exact characters, so lower-case hex there would give a different result.
    if (cryptType == "A") return upper(sha1Hex(upper(sha1Hex(password)) + key));
    // Any scheme other than "A" ends here. For the password "abc" and the key "k107919", the inner
    // step gives "YWJj", and the outer one encodes "YWJjk107919".
    return platform::crypto::base64Encode(platform::crypto::base64Encode(password) + key);
}

// Strings come back as they are and other values as their JSON text, so an id stored as 42 equals
// the form text "42". A missing key, a null or a value that is not an object gives an empty
// string.
std::string textOf(const json& object, const std::string& key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The result points into the model, not to a copy, so it holds only while the accounts list is not
// rebuilt. The first account with the name wins.
json* findAccount(Model& model, const std::string& username) {
    auto it = model.data.find("accounts");
    if (it == model.data.end() || !it->is_array()) return nullptr;
    for (auto& account : *it) {
        if (textOf(account, "username") == username) return &account;
    }
    return nullptr;
}

// Searches one account's identities only, so an id that belongs to another account is not found.
// Ids are compared through textOf, whether stored as numbers or strings.
json* findIdentity(json& account, const std::string& webId) {
    auto it = account.find("identities");
    if (it == account.end() || !it->is_array()) return nullptr;
    for (auto& identity : *it) {
        if (textOf(identity, "webId") == webId) return &identity;
    }
    return nullptr;
}

// The fallback covers a fixture without "loginRefusals" as well as an entry that is missing or
// empty.
std::string refusal(const Model& model, const std::string& which, const std::string& fallback) {
    const auto it = model.data.find("loginRefusals");
    if (it == model.data.end()) return fallback;
    const std::string text = textOf(*it, which);
    return text.empty() ? fallback : text;
}

// The user name a request carries as Base64 text; nothing when it does not decode.
std::optional<std::string> decodedUserName(const RecordedRequest& request) {
    return platform::crypto::base64Decode(request.field("username").value_or(""));
}

// The identity as the login and identity-selection replies carry it.
json loginUserInfo(const json& identity) {
    json info = json::object();
    for (const char* key : {"webId", "nickName", "bektUserType", "bektInfo", "uid", "bektOrgId"}) {
        // Absent keys are left out here, whereas usableAccounts sends them as null.
        if (identity.contains(key)) info[key] = identity[key];
    }
    return info;
}

// The names change on the way out: "nickName" becomes "nickname" and "bektInfo" becomes "info".
// The account is const, so "identities" must already exist; login makes sure of it by indexing the
// non-const account first.
json usableAccounts(const json& account) {
    json list = json::array();
    for (const auto& identity : account["identities"]) {
        list.push_back({{"webId", identity.value("webId", json())},
                        {"nickname", identity.value("nickName", json())},
                        {"info", identity.value("bektInfo", json())},
                        {"bektUserType", identity.value("bektUserType", json())}});
    }
    return list;
}

// Returns a reference into the model, so what a caller stores stays for later requests. The object
// is created on first use.
json& sessions(Model& model) {
    json& all = model.data["loginSessions"];
    if (!all.is_object()) all = json::object();
    return all;
}

// The login cookie must reach every host family, as the real service's parent-domain cookie
// does: under the embedded run's "<family>.localhost" hosts it names the shared parent.
std::string sessionCookieDomain(const RecordedRequest& request) {
    std::string host = request.header("host").value_or("");
    // The port is cut off before the suffix test: "login.localhost:8080" becomes
    // "login.localhost".
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) host.erase(colon);
    static const std::string kSuffix = ".localhost";
    const bool family = host.size() > kSuffix.size() &&
                        host.compare(host.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    // Without a Domain attribute the browser returns the cookie to the exact host that set it and
    // to no other.
    return family ? "; Domain=localhost" : "";
}

// Null means that the request has no session. Otherwise the pointer leads to the stored session,
// and selectIdentity writes through it.
json* sessionOf(const RecordedRequest& request, Model& model) {
    return session::of(request, model);
}

Reply notLoggedIn() {
    return session::notLoggedIn();
}

// An unknown user gets a key too, with scheme "A", and is turned away only at login. Issued pairs
// are kept per user name in a list, so a second pre-login does not cancel the first.
Reply preLogin(const RecordedRequest& request, Model& model) {
    const std::string username = decodedUserName(request).value_or("");
    const json* account = findAccount(model, username);
    const std::string cryptType = account ? textOf(*account, "cryptType") : "A";
    const int serial = model.data.value("preLoginSerial", 0) + 1;
    model.data["preLoginSerial"] = serial;
    // Multiplication and remainder come before the addition, so the number always has six digits.
    // Serial 1 gives "k107919"; serial 114 gives 902766, which wraps to 2766 and yields "k102766".
    const std::string key = "k" + std::to_string(100000 + serial * 7919 % 900000);
    json& issued = model.data["preLogin"][username];
    if (!issued.is_array()) issued = json::array();
    issued.push_back({{"cryptType", cryptType}, {"key", key}});
    return Reply::json({{"_rc", "success"}, {"cryptType", cryptType}, {"key", key}});
}

// Checks the user, then the issued key, then the password, and creates a session only after all
// three. An unknown user and a wrong password still answer "_rc" success with a reminder text,
// while a key that was not issued answers "_rc" error.
Reply login(const RecordedRequest& request, Model& model) {
    const std::string username = decodedUserName(request).value_or("");
    json* account = findAccount(model, username);
    if (!account) {
        return Reply::json(
            {{"_rc", "success"},
             {"jsonResult",
              {{"loginResult.remindMsg", refusal(model, "unknownUser", "该用户不存在")}}}});
    }
    // The scheme and key must be ones a pre-login of this user issued; each serves once.
    const std::string cryptType = request.field("cryptType").value_or("");
    const std::string key = request.field("key").value_or("");
    json& issued = model.data["preLogin"][username];
    if (!issued.is_array()) issued = json::array();
    // Whole objects are compared, so a valid key sent with a different scheme does not match.
    const auto match =
        std::find(issued.begin(), issued.end(), json{{"cryptType", cryptType}, {"key", key}});
    if (match == issued.end()) return Reply::json({{"_rc", "error"}, {"msg", "加密参数已失效"}});
    // The pair is removed before the password is checked, so a wrong password uses it up as well
    // and the client must pre-login again.
    issued.erase(match);
    const std::string expected = encodedPassword(textOf(*account, "password"), cryptType, key);
    if (request.field("password").value_or("") != expected) {
        return Reply::json(
            {{"_rc", "success"},
             {"jsonResult",
              {{"loginResult.remindMsg", refusal(model, "wrongPassword", "用户名或密码错误")}}}});
    }

    const int serial = model.data.value("sessionSerial", 0) + 1;
    model.data["sessionSerial"] = serial;
    const std::string sessionId = "S" + std::to_string(serial);
    // "webId" stays empty until an identity is chosen: just below when the account has exactly
    // one, otherwise in selectIdentity.
    json session = {{"username", username}, {"webId", ""}};
    // Indexing a non-const account adds a null "identities" if there is none. Its size is 0, so
    // such an account takes the else branch and gets an empty list.
    const json& identities = (*account)["identities"];
    Reply reply;
    if (identities.size() == 1) {
        session["webId"] = textOf(identities[0], "webId");
        reply = Reply::json(
            {{"_rc", "success"}, {"jsonResult", {{"userInfo", loginUserInfo(identities[0])}}}});
    } else {
        reply = Reply::json(
            {{"_rc", "success"}, {"jsonResult", {{"usableAccounts", usableAccounts(*account)}}}});
    }
    sessions(model)[sessionId] = session;
    // Path=/ matters because login runs under "/login/", while the user information that needs the
    // session is under "/client/". A first login at "login.localhost" sends "JSESSIONID=S1;
    // Path=/; Domain=localhost".
    reply.setCookies.push_back(kSessionCookie + "=" + sessionId + "; Path=/" +
                               sessionCookieDomain(request));
    return reply;
}

// The account comes from the session, not from the request, so a client can choose only among the
// identities of the user who logged in. An unknown "wid" leaves the earlier choice in place.
Reply selectIdentity(const RecordedRequest& request, Model& model) {
    json* session = sessionOf(request, model);
    if (!session) return notLoggedIn();
    json* account = findAccount(model, textOf(*session, "username"));
    json* identity = account ? findIdentity(*account, request.field("wid").value_or("")) : nullptr;
    if (!identity) return Reply::json({{"_rc", "error"}, {"msg", "身份不存在"}});
    (*session)["webId"] = textOf(*identity, "webId");
    return Reply::json(
        {{"_rc", "success"}, {"jsonResult", {{"userInfo", loginUserInfo(*identity)}}}});
}

Reply userInfo(const RecordedRequest& request, Model& model) {
    json* session = sessionOf(request, model);
    if (!session) return notLoggedIn();
    const std::string webId = request.field("webId").value_or("");
    json* account = findAccount(model, textOf(*session, "username"));
    json* identity = account ? findIdentity(*account, webId) : nullptr;
    // Belonging to the account is not enough: the identity must also be the one the session has
    // selected. To read another one, the client has to go through selectIdentity first.
    if (!identity || textOf(*session, "webId") != webId) {
        return Reply::json({{"_rc", "error"}, {"msg", "身份不符"}});
    }
    return Reply::json({{"_rc", "success"}, {"userInfo", identity->value("userInfo", json())}});
}

Reply keepAlive(const RecordedRequest& request, Model& model) {
    if (!sessionOf(request, model)) return notLoggedIn();
    return Reply::json({{"_rc", "success"}});
}

// Needs no session. Entries are appended without looking for an earlier one, so registering twice
// leaves two, and missing fields are stored as empty text.
Reply registerDevice(const RecordedRequest& request, Model& model) {
    json& registrations = model.data["pushRegistrations"];
    if (!registrations.is_array()) registrations = json::array();
    registrations.push_back({{"uid", request.field("pushToken.uid").value_or("")},
                             {"webId", request.field("pushToken.webId").value_or("")},
                             {"token", request.field("pushToken.token").value_or("")},
                             {"appType", request.field("pushToken.appType").value_or("")}});
    return Reply::json({{"_rc", "success"}});
}

}  // namespace

// Routes are given by method and path, without a host. The handlers work together through the
// model alone: preLogin leaves the key that login consumes, and login leaves the session that the
// later calls look up.
void installAccountEndpoints(Server& server) {
    server.handle("POST", "/login/ajax/loginpre.do", preLogin);
    server.handle("POST", "/login/ajax/login4json.do", login);
    server.handle("POST", "/login/ajax/userselect4json.do", selectIdentity);
    server.handle("POST", "/login/ajax/loginbyticket2.do", keepAlive);
    server.handle("POST", "/client/getuserinfo.do", userInfo);
    server.handle("POST", "/push/registerdevice.do", registerDevice);
}

}  // namespace standin
