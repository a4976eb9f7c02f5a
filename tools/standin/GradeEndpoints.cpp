// The grade and textbook-edition catalogue of the content host ("/client/gradebv.do"). It answers
// without a login: the client sends this request without cookies.
//
// Model keys it reads:
//   "gradeCatalogue"  the "resultList" it sends (fixtures/grades.json; without it a small
//                     catalogue of three grades, which the tests read)
#include "standin/Endpoints.h"
#include "standin/Server.h"

namespace standin {

namespace {

nlohmann::json defaultCatalogue() {
    nlohmann::json list = nlohmann::json::array();
    const auto add = [&](int grade, const char* gradeName, int edition, const char* editionName) {
        list.push_back({{"gradeId", grade},
                        {"gradeName", gradeName},
                        {"bookVersion", edition},
                        {"bookVersionName", editionName}});
    };
    add(17, "七年级", 1, "人教版");
    add(17, "七年级", 2, "北师版");
    add(18, "八年级", 1, "人教版");
    add(18, "八年级", 3, "华师版");
    add(19, "九年级", 4, "鲁教版");
    return list;
}

Reply gradeCatalogue(const RecordedRequest&, Model& model) {
    const auto it = model.data.find("gradeCatalogue");
    return Reply::json(
        {{"_rc", "success"}, {"resultList", it != model.data.end() ? *it : defaultCatalogue()}});
}

}  // namespace

void installGradeEndpoints(Server& server) {
    server.handle("POST", "/client/gradebv.do", gradeCatalogue);
}

}  // namespace standin
