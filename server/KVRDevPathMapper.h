#pragma once
// Where a file server path lives in the data folder. Server paths are '\'-separated and matched
// case-insensitively against what exists (a component that does not exist yet keeps its spelling);
// components that could lead out of the folder are refused.
#include <filesystem>
#include <string_view>

#include "app/KVRParseResult.h"

class KVRDevPathMapper {
public:
    explicit KVRDevPathMapper(std::filesystem::path root);
    KVRParseResult<std::filesystem::path> map(std::string_view serverPath) const;
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};
