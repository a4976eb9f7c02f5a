#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "logging/ZamLogConfig.h"
#include "platform/foundation/Gb18030Encoder.h"

// The files of the five log types: the current file of each type, its written length, its
// rollover at the size limit or a change of identity, its move to the upload folder, and the
// start-up sweep. Used only on the log's write queue.
//
// The current file of a type stays open between writes. Lines are gathered per type and written
// with one call per file when the caller flushes (once per batch of records); a crash loses only
// what never reached that call. The file is closed when it is moved (rollover, rotation tick,
// return to the foreground), at the start-up sweep, when it was removed from under the writer,
// and by closeFiles (going to the background).
//
// All log files together stay within the configuration's folderBytes. A line that would pass it
// first deletes files waiting for upload, the oldest first; only when those are gone and it
// still does not fit are current files deleted (a flood inside one file's life): the line's own
// type's first, then the others, the largest first. A line larger than the total less a sixteenth
// is dropped at once, deleting nothing. What was dropped is kept for the entity to report.
class ZamLogWriter {
  public:
    // What an oversized record's texts, or a line cut to the file size, end with.
    static inline const std::string kCutMark = "[cut]";

    static constexpr int kTypeCount = LogConfiguration::kTypeCount;
    static inline const std::string kNoFile = "0";
    static inline const std::string kTempExtension = ".log.tmp";

    // What the bound on the folders deleted or dropped since it was last taken.
    struct Dropped {
        uint64_t waitingFiles = 0;
        uint64_t currentFiles = 0;
        uint64_t lines = 0;
        uint64_t bytes = 0;  // of the files and the lines
        bool any() const { return waitingFiles > 0 || currentFiles > 0 || lines > 0; }
    };

    // `onReset` runs when a type's current file was moved by a rollover (the rotation timer is
    // told to tick at once).
    explicit ZamLogWriter(std::function<void(int logType)> onReset);
    ~ZamLogWriter();
    ZamLogWriter(const ZamLogWriter&) = delete;
    ZamLogWriter& operator=(const ZamLogWriter&) = delete;

    // Takes the configuration, forgets every current file (closing them) and creates the ten
    // folders; from then on lines are written.
    void start(const ZamLogConfig& config);
    // Back to the state before start (closing the files).
    void stop();
    bool ready() const { return ready_; }
    const ZamLogConfig& config() const { return config_; }

    // Gathers one line (UTF-8, ending in "\n") of a type for the identity it was written under:
    // into the current file, or a new one after a rollover. A line longer than a whole file is
    // cut to it.
    void addLine(int logType, std::string_view line, const std::string& identity);
    // Writes what was gathered: one call per current file.
    void flush();
    // Closes the open files (what was gathered is written first).
    void closeFiles();

    // The rotation tick: a type with something written moves its current file for upload.
    void rotate(int logType);
    // The start-up sweep of one type's temporary folder.
    void sweep(int logType);

    const std::array<std::string, kTypeCount>& fileNames() const { return fileNames_; }
    const std::array<int64_t, kTypeCount>& writtenLengths() const { return writtenLen_; }
    const std::string& webId() const { return webId_; }
    // The bytes of the log folders as the writer counts them: as last listed, plus what was
    // gathered since (files that the upload removed count until the next listing).
    uint64_t folderBytes() const { return folderBytes_; }
    Dropped takeDropped();

  private:
    struct Open {
        int fd = -1;
        // The bytes gathered for the current file, and whether that file is still to be made.
        std::string waiting;
        int64_t waitingLength = 0;
        bool fresh = false;
    };

    void beginFile(int logType, const std::string& identity);
    void flushType(int logType);
    void closeType(int logType);
    // Forgets the type's current file and writes what was gathered into a new one.
    void restartWith(int logType);
    std::string newFileName(int logType);
    void moveForUpload(int logType, const std::string& path);
    bool isCurrentFile(const std::string& path) const;
    // Whether `bytes` more of a type's line fit in the folders, after deleting what the bound
    // allows.
    bool makeRoom(int logType, uint64_t bytes);
    bool fits(uint64_t bytes) const;
    void dropCurrentFile(int logType);

    std::function<void(int)> onReset_;
    ZamLogConfig config_;
    bool ready_ = false;
    std::array<std::string, kTypeCount> fileNames_;
    std::array<int64_t, kTypeCount> writtenLen_{};
    std::array<Open, kTypeCount> open_;
    std::string webId_;
    uint64_t folderBytes_ = 0;
    Dropped dropped_;
    platform::text::Gb18030Encoder encoder_;
    std::string encoded_;
};
