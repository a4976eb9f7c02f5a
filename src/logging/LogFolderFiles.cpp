/*
 * Walks the upload and temporary folder of each log type with their subfolders, collects the
 * matching files with size and time, adds up the bytes and sorts the result. A folder that is
 * missing or fails during the walk contributes what was read until then, and the listing goes on
 * with the next one.
 */
#include "logging/LogFolderFiles.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "logging/ZamLogWriter.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace {

const std::string kWaitingExtension = ".log";

}  // namespace

LogFolderFiles LogFolderFiles::list(const ZamLogConfig& config) {
    LogFolderFiles found;
    const auto visit = [&](const std::string& folder, bool upload) {
        std::error_code ec;
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            // The entry's own status is read, not its target's, so a link to a regular file is
            // skipped.
            if (!fs::is_regular_file(it->symlink_status(statusError))) continue;
            const std::string name = it->path().filename().string();
            if (!platform::text::endsWith(
                    name, upload ? kWaitingExtension : ZamLogWriter::kTempExtension)) {
                continue;
            }
            std::error_code sizeError;
            const uintmax_t bytes = it->file_size(sizeError);
            // Without a size the file would distort totalBytes, so it is left out.
            if (sizeError) continue;
            std::error_code timeError;
            found.files.push_back(File{it->path(), static_cast<uint64_t>(bytes),
                                       it->last_write_time(timeError), upload});
            found.totalBytes += bytes;
        }
    };
    for (int t = 0; t < LogConfiguration::kTypeCount; ++t) {
        visit(config.uploadFolder(t), true);
        visit(config.tempFolder(t), false);
    }
    std::sort(found.files.begin(), found.files.end(), [](const File& a, const File& b) {
        // Waiting files sort first whatever their age.
        if (a.waiting != b.waiting) return a.waiting;
        return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
    });
    return found;
}
