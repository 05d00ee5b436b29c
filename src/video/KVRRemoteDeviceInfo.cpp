/*
 * Reads a peer's "/"-separated device information text into counts, indices, volumes, name lists
 * and resolution lists, and builds the change records sent back. parse splits the text on '/' and
 * hands each piece to parseDeviceInfoItem, which dispatches on the key before the first ':'. Name
 * keys append to capped lists, "V" and "W" overwrite their scalar fields by position, and "VR"
 * appends a capped list of packed sizes. A repeated "V" or "W" piece replaces the earlier values,
 * while repeated name and "VR" pieces accumulate. resolutionsFor later reads the "VR" lists back
 * for one camera position.
 */
#include "video/KVRRemoteDeviceInfo.h"

#include <algorithm>
#include <charconv>

namespace {
// Always returns at least one piece, and the pieces view into `text`. "1,2," gives "1", "2", "",
// and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(by, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Only spaces and tabs are removed; other whitespace stays.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A position missing from the record reads as 0. "V:2,0" therefore also resets cameraIndex,
// cameraRes and videoFPS to 0.
int64_t valueAt(const std::vector<std::string_view>& values, size_t i) {
    return i < values.size() ? KVRRemoteDeviceInfo::toInt(values[i]) : 0;
}

void addName(std::vector<std::string>& list, std::string_view name) {
    // Once a list holds kMaxNames entries, further names are dropped. A kept name is cut to
    // kMaxNameBytes bytes.
    if (list.size() >= KVRRemoteDeviceInfo::kMaxNames) return;
    list.emplace_back(name.substr(0, KVRRemoteDeviceInfo::kMaxNameBytes));
}
}  // namespace

int64_t KVRRemoteDeviceInfo::toInt(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    // from_chars accepts a leading '-' but not '+', so the '+' is removed here. "  +42" reads as
    // 42, while "+ 42" reads as 0.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // from_chars stops at the first non-digit, so "12abc" reads as 12. An out-of-range value gives
    // result_out_of_range, which reads as 0.
    return ec == std::errc() ? value : 0;
}

KVRRemoteDeviceInfo KVRRemoteDeviceInfo::parse(std::string_view text) {
    KVRRemoteDeviceInfo info;
    for (std::string_view piece : split(text, '/')) info.parseDeviceInfoItem(piece);
    return info;
}

void KVRRemoteDeviceInfo::parseDeviceInfoItem(std::string_view item) {
    const size_t colon = item.find(':');
    // A piece without ':' is skipped; this includes the empty piece before a leading '/'.
    if (colon == std::string_view::npos) return;
    const std::string_view key = trimmed(item.substr(0, colon));
    const std::string_view rest = item.substr(colon + 1);
    // A name runs to the end of its piece (a ":" inside it cuts it there, as on every peer).
    const std::string_view name = trimmed(rest.substr(0, rest.find(':')));
    // Name keys return before the comma split, so a name such as "VN: Front, left " is kept whole
    // as "Front, left".
    if (key == "VN") return addName(cameraList, name);
    if (key == "WI") return addName(audioInputList, name);
    if (key == "WO") return addName(audioOutputList, name);
    // `rest` is not trimmed here, because toInt skips the leading blanks of each value itself.
    const auto values = split(rest, ',');
    if (key == "V") {
        cameraCount = valueAt(values, 0);
        cameraStart = valueAt(values, 1);
        cameraIndex = valueAt(values, 2);
        cameraRes = valueAt(values, 3);
        videoFPS = valueAt(values, 4);
    } else if (key == "W") {
        inputCount = valueAt(values, 0);
        outputCount = valueAt(values, 1);
        inputIndex = valueAt(values, 2);
        outputIndex = valueAt(values, 3);
        micVolume = valueAt(values, 4);
        micMute = valueAt(values, 5);
        spkVolume = valueAt(values, 6);
        spkMute = valueAt(values, 7);
    } else if (key == "VR") {
        // After kMaxSizeLists lists, further "VR" pieces are ignored.
        if (cameraResLists.size() >= kMaxSizeLists) return;
        std::vector<int64_t> sizes;
        for (std::string_view v : values) {
            const int64_t packed = toInt(v);
            // Zero and negative values, including unparsable ones, are left out. At most kMaxSizes
            // values are kept per list.
            if (packed > 0 && sizes.size() < kMaxSizes) sizes.push_back(packed);
        }
        // The list is appended even when empty, so list i still belongs to camera i.
        cameraResLists.push_back(std::move(sizes));
    }
}

std::vector<int64_t> KVRRemoteDeviceInfo::resolutionsFor(int64_t position) const {
    const std::vector<int64_t>* list = nullptr;
    // With a single list, it answers only for cameraIndex. If cameraIndex is 1, position 1 gets
    // the list and position 0 gets nothing.
    if (cameraResLists.size() == 1) {
        if (position == cameraIndex) list = &cameraResLists.front();
    } else if (position >= 0 && static_cast<size_t>(position) < cameraResLists.size()) {
        list = &cameraResLists[static_cast<size_t>(position)];
    }
    std::vector<int64_t> out;
    if (!list) return out;
    // Width is the low 16 bits and height the next 16. 31457920 (0x01E00280) is 640 × 480, while
    // 640 alone has height 0 and is dropped.
    std::copy_if(list->begin(), list->end(), std::back_inserter(out),
                 [](int64_t packed) { return packedWidth(packed) > 0 && packedHeight(packed) > 0; });
    return out;
}

std::string KVRRemoteDeviceInfo::soundRecord(int64_t micVolume, bool micMute, int64_t spkVolume, bool spkMute) {
    // Volumes are clamped to 0..255 and mutes are written as 1 or 0. soundRecord(300, true, -5,
    // false) gives "/WC:255,1,0,0,".
    return "/WC:" + std::to_string(std::clamp<int64_t>(micVolume, 0, 255)) + "," + (micMute ? "1" : "0") + "," +
           std::to_string(std::clamp<int64_t>(spkVolume, 0, 255)) + "," + (spkMute ? "1" : "0") + ",";
}

std::string KVRRemoteDeviceInfo::videoRecord(int64_t cameraPosition, int64_t packedSize, int64_t fps) {
    // Only fps is clamped, to 1..30. videoRecord(1, 31457920, 60) gives "/VC:1,31457920,30,".
    return "/VC:" + std::to_string(cameraPosition) + "," + std::to_string(packedSize) + "," +
           std::to_string(std::clamp<int64_t>(fps, 1, 30)) + ",";
}

// Like the other records, this starts with '/', so it can be appended directly to a "/"-separated
// text.
std::string KVRRemoteDeviceInfo::cameraOnOffRecord(bool run) { return std::string("/VS:") + (run ? "1" : "0") + ","; }
