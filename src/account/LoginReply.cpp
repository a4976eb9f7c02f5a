#include "account/LoginReply.h"

#include "core/RequestRunLog.h"
#include "core/StringUtil.h"
#include "platform/net/HttpResponse.h"

LoginReply LoginReply::read(const platform::net::Response& response) {
    LoginReply reply;
    const std::string text = response.text();
    reply.json = RequestRunLog::parseJson(text, &reply.parseError);
    reply.logText = StringUtil::transSymbol(StringUtil::replaceUnicode(text));
    return reply;
}

bool LoginReply::succeeded(const platform::Value& reply) {
    return platform::describeKey(reply, "_rc") == "success";
}

const platform::Value* LoginReply::member(const platform::Value& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const platform::Value* LoginReply::result(const platform::Value& reply, const std::string& key) {
    const platform::Value* jsonResult = member(reply, "jsonResult");
    return jsonResult ? member(*jsonResult, key) : nullptr;
}
