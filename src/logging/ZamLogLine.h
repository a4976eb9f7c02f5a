#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// A record's line built straight into text: a compact JSON object with the same bytes the JSON
// writer makes for the same fields (texts escaped by its rules, non-ASCII kept as UTF-8).
class ZamLogLine {
  public:
    // Builds the line in `buffer` (its old text is dropped, its room kept).
    explicit ZamLogLine(std::string& buffer) : text_(buffer) { text_.assign("{"); }

    // Adds "key":"value". Keys are the log's own ASCII names, written as they are. A value that
    // is not UTF-8 makes the line invalid (the caller then goes through the JSON writer).
    void add(std::string_view key, std::string_view value);
    // The text to add after the fields so far (a "," when there are some).
    std::string& continuation();
    bool valid() const { return valid_; }
    // Ends the line in the buffer with its closing brace and "\n".
    void finish();

    // Appends `text` as a JSON string value; false (and `out` as it was) when it is not UTF-8.
    static bool appendString(std::string& out, std::string_view text);
    // The JSON writer's text of a record, "" when it cannot be written; text that is not UTF-8
    // is written with replacement characters rather than losing the record.
    static std::string serialise(const platform::OrderedValue& record);

  private:
    std::string& text_;
    bool valid_ = true;
};
