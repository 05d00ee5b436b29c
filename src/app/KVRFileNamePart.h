#pragma once
// Launch values (the course key, the user id) become parts of file names in our folders. They come from a
// URL anyone can craft, so a separator or a NUL in them must not steer a file out of its folder: each
// turns into '_'. What remains is one name part, however many dots it has.
#include <string>
#include <string_view>

namespace kvr {
inline std::string fileNamePart(std::string_view value) {
    std::string part(value);
    for (char& c : part) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return part;
}

// A user id as one token of a file name or of a line a probe writes: letters, digits, '-', '_' and
// (not first) '.' stay, anything else becomes '_'; never empty.
inline std::string fileSafeToken(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || (c == '.' && !out.empty());
        out += ok ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "_" : out;
}

// True when the value is a name part as it stands.
inline bool isFileNamePart(std::string_view value) { return fileNamePart(value) == value; }
}  // namespace kvr
