#pragma once

#include <optional>
#include <string>

#include "platform/media/MediaTime.h"

namespace platform::media {

// The ISO base media (MPEG-4) files the audio stand-ins write and read: a movie header that
// carries the length, one AAC audio track description, no samples.

// Writes an audio file of `seconds` length (AAC, `sampleRate` Hz, `channels`) atomically at
// `path`; false when it cannot be written.
bool writeAudioMpeg4(const std::string& path, double seconds, int sampleRate = 44100,
                     int channels = 2);

// The bytes such a file holds.
std::string audioMpeg4Bytes(double seconds, int sampleRate = 44100, int channels = 2);

// The duration in the movie header of an MPEG-4 file; nothing when the file cannot be read or
// is no MPEG-4 file.
std::optional<MediaTime> readMpeg4Duration(const std::string& path);
std::optional<MediaTime> parseMpeg4Duration(const std::string& bytes);

// A media asset at a file URL ("file://...") or path; its duration as the platform's asset
// reports it: zero when the file cannot be read.
class URLAsset {
  public:
    static URLAsset URLAssetWithURL(const std::string& url);
    const std::string& path() const { return path_; }
    MediaTime duration() const;
    bool isReadable() const;

  private:
    explicit URLAsset(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// A file URL or plain path as a path ("" for other schemes).
std::string filePathFromURL(const std::string& url);

}  // namespace platform::media
