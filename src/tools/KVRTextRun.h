#pragma once
// Styled text as the chat transcript and its log hold it: runs of UTF-8 text sharing one character
// format, a '\n' inside a run ending a line.
#include <string>

#include "tools/KVRChatPayload.h"

struct KVRTextStyle {
    std::string fontFamily;       // empty: the system font
    int fontSizeHalfPoints = 24;  // 12 pt
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    KVRTextColor color;
    bool operator==(const KVRTextStyle&) const = default;
};

struct KVRTextRun {
    std::string text;
    KVRTextStyle style;
    bool operator==(const KVRTextRun&) const = default;
};
