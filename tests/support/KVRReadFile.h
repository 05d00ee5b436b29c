#pragma once
// A whole file as text (empty when it cannot be read), for tests that check what was written.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kvrtest {
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace kvrtest
