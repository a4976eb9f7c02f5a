#pragma once

#include <string>

// The places of the SQLite files in the documents folder, computed anew on every call.
class Database {
  public:
    Database() = delete;

    // The shared file "sqlite.data".
    static std::string dataFilePath();
    // A store's own file, the name joined as one path component.
    static std::string dataDirFilePath(const std::string& name);
};
