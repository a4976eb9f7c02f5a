#pragma once

#include <optional>
#include <string>

namespace platform {
class Exception;
}

// The location text of a run record: "FILE:<file name> FUNCTION:<function> LINE:<line>".
#define ZAM_LOCATION() ClientLog::locationInfo(__FILE__, __func__, __LINE__)

// The log as the layers below logging see it: core writes its records through the installed log
// and never includes the logging layer. The log entity installs itself while the program starts
// (static initialisation of its unit); until a log is installed, records are dropped. The
// operations keep the log entity's names and meanings.
class ClientLog {
  public:
    virtual ~ClientLog() = default;

    // Run record (always on).
    virtual void ZamWriteRunLog(
        const std::optional<std::string>& pageId, const std::optional<std::string>& Content,
        const std::optional<std::string>& RequestName, const std::optional<std::string>& RequestUrl,
        const std::optional<std::string>& LocationInfo, const std::optional<std::string>& BeginTime,
        const std::optional<std::string>& EndTime, const std::optional<std::string>& ReqResult,
        const std::optional<std::string>& Level) = 0;
    // Click record (only while click records are switched on).
    virtual void ZamWriteClickLog(const std::optional<std::string>& clickName,
                                  const std::optional<std::string>& Source,
                                  const std::optional<std::string>& Url,
                                  const std::optional<std::string>& Content) = 0;
    // Writes the report of a caught platform exception; the caller carries on.
    virtual void saveException(const platform::Exception& exception) = 0;
    // Asks the service for the device's public address again (main thread).
    virtual void getPublicIpFromServer() = 0;

    // The installed log, or one that drops every record. Thread-safe.
    static ClientLog& shared();
    // Installs the process's log; it must live as long as the process.
    static void install(ClientLog* log);

    // "FILE:%@ FUNCTION:%s LINE:%d" with the file name without its folders.
    static std::string locationInfo(const char* file, const char* function, int line);
};
