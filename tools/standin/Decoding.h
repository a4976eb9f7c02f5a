#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "standin/Server.h"

// How the stand-in reads what a client sent: content types, charsets, multipart bodies, cookies.
namespace standin::decoding {

struct MediaType {
    std::string type;                           // lower-cased, e.g. "multipart/form-data"
    std::map<std::string, std::string> params;  // names lower-cased, values unquoted
};

MediaType parseMediaType(std::string_view value);

// "GB18030" for every GB name (GBK, GB2312, GB18030 in any case), "UTF-8" for UTF-8 or none,
// else the name upper-cased.
std::string canonicalCharset(std::string_view name);

// Bytes in `charset` to UTF-8; bytes that do not decode are kept as they came.
std::string toUtf8(std::string_view bytes, std::string_view charset);

// A multipart body cut at `boundary`; plain fields are the parts without a filename parameter.
struct ParsedPart {
    Part part;
    bool hasFilename = false;
    std::string charset;  // from the part's own content type, if it names one
};
std::vector<ParsedPart> parseMultipart(std::string_view body, std::string_view boundary);

// "a=1; b=2" into the map; a name seen before keeps its first value.
void parseCookieHeader(std::string_view value, std::map<std::string, std::string>& cookies);

}  // namespace standin::decoding
