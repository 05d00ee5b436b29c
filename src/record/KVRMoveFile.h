#pragma once
// Moves a file, replacing what is at the target; across file systems it copies, then removes the source.
#include <filesystem>
#include <system_error>

inline void kvrMoveFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    ec.clear();
    std::filesystem::rename(from, to, ec);
    if (!ec) return;
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::remove(from, ec);
}
