#pragma once

#include "platform/foundation/Value.h"

// The callbacks of the package download, the photo upload and the video player. Every callback
// is optional: a delegate overrides the ones it answers. Held without ownership by the caller.
class CustomDelegate {
  public:
    virtual ~CustomDelegate() = default;

    // A package download ended: {"modleId": the module id as passed, "rc": "0" done, "2" failed}.
    virtual void downloadResult(const platform::Value& result) { (void)result; }
    // A photo upload ended: {"operationResult": "1" or "2", "uploadResult": the reply or ""}.
    virtual void uploadResult(const platform::Value& result) { (void)result; }
    // Playback ended; `finished` when the video played to its end.
    virtual void playBackEnd(bool finished) { (void)finished; }
    // Playback entered the playing state.
    virtual void playingState() {}
};
