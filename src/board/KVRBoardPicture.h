#pragma once
// Reading a page image or a pasted picture that came from the network. The file's header names the size
// the decoder will allocate, so it is read first and an announcement larger than any page the converter
// writes is refused before a pixel is allocated. A per-read check rather than the process-wide
// QImageReader::setAllocationLimit: the converter reads the user's own large photos with that same reader.
#include <QImage>
#include <cstdint>
#include <string>

namespace KVRBoardPicture {
// The converter's largest page side, squared: 64 MiB as 32-bit pixels.
inline constexpr int64_t kMaxPixels = int64_t{4096} * 4096;

// The picture, or a null image (logged) when the file is unreadable or announces more than kMaxPixels.
QImage read(const std::string& path);
}  // namespace KVRBoardPicture
