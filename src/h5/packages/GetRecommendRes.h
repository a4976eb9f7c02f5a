#pragma once

#include <string>

#include "platform/foundation/Value.h"

// The home page's ads and recommended resources for the identity's grade and textbook edition,
// from the recommendation service in one request. Stores nothing: the results go out as
// DealAdResAfterNotification ({"adUrlArray", "adResArray"}, index for index) and
// DealRecommendResAfterNotification (a list of {"title", "msgContent", "recType", "url"}), each
// only when its list is present and not empty.
class GetRecommendRes {
  public:
    GetRecommendRes() = delete;

    static inline const std::string kPath = "/client/getrec.do";
    static inline const std::string kPageId = "recommand.view";
    static inline const std::string kRequestName = "获取推荐资源";
    static inline const std::string kAdNotification = "DealAdResAfterNotification";
    static inline const std::string kRecommendNotification = "DealRecommendResAfterNotification";

    // {"webId", "gradeId" (the service's grade number), "bookVersion"} as texts. Returns at once.
    static void getRecommendRes(const platform::Value& params);
};
