#pragma once

#include <string>

#include "platform/net/HttpRequest.h"

// The class-list exchange with the messaging service: a form POST without fields, in GB 18030,
// with the login cookies and a 5 s time-out. The reply is {"_rc", "classList": [class record]},
// a class record being {"id", "name"}. Callers write their own run records.
class ClassListRequest {
  public:
    ClassListRequest() = delete;

    static inline const std::string kPath = "/bekt/android/person/showClassList.action";
    static inline const std::string kRequestName = "获取班级列表";

    // The endpoint on the messaging host.
    static std::string address();
    [[nodiscard]] static platform::net::Request request();
};
