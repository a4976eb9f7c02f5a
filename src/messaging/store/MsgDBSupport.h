#pragma once

#include <string>

namespace platform::db {
class Connection;
}

// The run records and transaction steps that the message stores ("msg_group.db", "rec_msg.db")
// write alike, each under its own page id: failure records (request name and URL empty, begin
// and end time both now) and the INFO progress records around some operations.
class MsgDBSupport {
  public:
    enum class Kind { Query, Insert, Update, Delete };

    explicit MsgDBSupport(std::string pageId) : pageId_(std::move(pageId)) {}

    const std::string& pageId() const { return pageId_; }

    // A failure record.
    void failure(const std::string& content, const std::string& result, const std::string& location,
                 const std::string& level = "WARNING") const;
    // "<kind> table failed,sql=%@, ret=%ld" with its result word ("Query Failed" ...).
    void statementFailure(Kind kind, const std::string& sql, int rc,
                          const std::string& location) const;
    static std::string resultWord(Kind kind);

    // The start record of an operation (end time and result empty); answers its begin time.
    std::string start(const std::string& content, const std::string& requestName,
                      const std::string& location) const;
    // The end record after work that succeeded.
    void end(const std::string& content, const std::string& requestName,
             const std::string& location, const std::string& beginTime,
             const std::string& result) const;

    // Opens `path`; on failure the open-failure record naming the path and its result code.
    bool open(platform::db::Connection& db, const std::string& path,
              const std::string& location) const;
    // "BEGIN", "COMMIT" and "ROLLBACK" as plain SQL, each with its failure record.
    bool begin(platform::db::Connection& db, const std::string& location) const;
    bool commit(platform::db::Connection& db, const std::string& location) const;
    bool rollback(platform::db::Connection& db, const std::string& location) const;

  private:
    bool execStep(platform::db::Connection& db, const char* sql, const char* what,
                  const char* result, const std::string& location) const;

    std::string pageId_;
};
