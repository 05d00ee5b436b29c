#pragma once
// The whole-page picture that goes on the board: how large it may be, and the file it is written to in
// the client's private temporary folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace KVRWebSnapshot {
inline constexpr int kMaxHeight = 16384;
inline constexpr int64_t kMaxPixels = 32LL * 1000 * 1000;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The picture's size for a page `contentWidth` × `contentHeight` pixels large: at most kMaxHeight either
// way and kMaxPixels in all; a longer page is cut off below. Nothing for an empty page.
std::optional<Size> captureSize(int contentWidth, int contentHeight);

// The title a photograph goes on the board with: the page's own, which any page may choose, so control
// characters (the server's record separators among them) become spaces and it is cut to kMaxTitleBytes on
// a character boundary; empty or blank → "Untitled page".
inline constexpr size_t kMaxTitleBytes = 200;
std::string pageTitle(std::string_view title);

// Writes `png` as "<seconds>.png" in `folder` (ending with '/'), or "<seconds>-<n>.png" with the smallest
// free n from 2 when a snapshot of the same second is there already: each file is made with O_EXCL, so an
// earlier snapshot still waiting for its upload is never written over. The path, or nothing (logged).
std::optional<std::string> write(const std::string& folder, int64_t seconds, std::span<const uint8_t> png);
}  // namespace KVRWebSnapshot
