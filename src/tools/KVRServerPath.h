#pragma once
// Names and paths on the file server come from other participants and from the server itself: before one
// is sent or used for a local file it must be plain. A path is '\'-separated; each component must be a
// plain name: not empty, not "." or "..", no '/', '\', drive letter, NUL or other control unit.
#include <string>
#include <string_view>
#include <vector>

#include "app/KVRParseResult.h"

class KVRServerPath {
public:
    static KVRParseResult<std::vector<std::string>> components(std::string_view path);
    static KVRParseResult<std::string> checkName(std::string_view name);
};
