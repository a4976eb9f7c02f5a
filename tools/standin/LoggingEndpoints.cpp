// The logging endpoints: the log configuration on the group-message host, the device's public
// address on the mobile pages host and the log upload of the log service.
//
// Model keys they read and change:
//   "logConfig"    the logList object the configuration endpoint sends (default: the default row)
//   "publicIp"     the address the public-IP endpoint reports (default "127.0.0.1")
//   "uploadedLogs" every stored upload: fileName, logType, webId, deviceId, bytes, lines
#include <algorithm>

#include "platform/foundation/Text.h"
#include "standin/Endpoints.h"
#include "standin/Server.h"

namespace standin {

namespace {

nlohmann::json defaultLogList() {
    return {{"FileSize", 2},
            {"FileInterTime", 10},
            {"UploadInterTime", 10},
            {"UploadFileTimes", 3},
            {"AccessLogTempPath", "lozam/log/tmp/access"},
            {"ClickLogTempPath", "lozam/log/tmp/click"},
            {"RunLogTempPath", "lozam/log/tmp/run"},
            {"LocationLogTempPath", "lozam/log/tmp/location"},
            {"CommonLogTempPath", "lozam/log/tmp/common"},
            {"AccessLogUploadPath", "lozam/log/upload/access"},
            {"ClickLogUploadPath", "lozam/log/upload/click"},
            {"RunLogUploadPath", "lozam/log/upload/run"},
            {"LocationLogUploadPath", "lozam/log/upload/location"},
            {"CommonLogUploadPath", "lozam/log/upload/common"},
            {"FileAgingTime", 90},
            {"IsAccessLogOutPut", 1},
            {"IsClickLogOutPut", 1},
            {"IsLocationLogOutPut", 1},
            {"LocationLogRecordPeriord", 5}};
}

Reply logConfiguration(const RecordedRequest&, Model& model) {
    const auto it = model.data.find("logConfig");
    nlohmann::json logList = defaultLogList();
    if (it != model.data.end() && it->is_object()) logList.update(*it);
    return Reply::json({{"_rc", "success"}, {"logList", logList}});
}

Reply publicIp(const RecordedRequest&, Model& model) {
    const auto it = model.data.find("publicIp");
    const std::string ip = it != model.data.end() && it->is_string() ? it->get<std::string>()
                                                                     : std::string("127.0.0.1");
    return Reply::json({{"_rc", "success"}, {"ip", ip}});
}

Reply uploadLog(const RecordedRequest& request, Model& model) {
    const auto file = std::find_if(request.parts.begin(), request.parts.end(),
                                   [](const Part& part) { return part.name == "clientLogFile"; });
    const auto fileName = request.field("fileName");
    const auto logType = request.field("logType");
    if (file == request.parts.end() || !fileName || fileName->empty() || !logType) {
        return Reply::json({{"_rc", "error"}, {"succFlag", 0}, {"message", "missing part"}});
    }
    // The files are GB 18030 text, one record per line.
    const std::string text = platform::text::decodeGb18030(file->content)
                                 .value_or(platform::text::decodeLatin1(file->content));
    nlohmann::json& uploads = model.data["uploadedLogs"];
    if (!uploads.is_array()) uploads = nlohmann::json::array();
    uploads.push_back({{"fileName", *fileName},
                       {"logType", *logType},
                       {"webId", request.field("webId").value_or("")},
                       {"deviceId", request.field("deviceId").value_or("")},
                       {"bytes", file->content.size()},
                       {"lines", std::count(text.begin(), text.end(), '\n')}});
    return Reply::json({{"_rc", "success"}, {"succFlag", 1}});
}

}  // namespace

void installLoggingEndpoints(Server& server) {
    server.handle("POST", "/log/getlogcfginfo.do", logConfiguration);
    server.handle("*", "/util/json/ip", publicIp);
    server.handle("POST", "/click/uploadlog.do", uploadLog);
}

}  // namespace standin
