#pragma once
// Writes a capture as "ScreenCapture<n>.png" in the client's private temporary folder, n the smallest
// number from 1 for which no file exists. The file is made with O_EXCL, so a name someone else took in
// the meantime is skipped rather than written through.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace KVRScreenCaptureFile {
// `folder` ends with '/'. The written file's path, or nothing (logged) when no file could be written; a
// partly written file is removed.
std::optional<std::string> write(const std::string& folder, std::span<const uint8_t> png);
}  // namespace KVRScreenCaptureFile
