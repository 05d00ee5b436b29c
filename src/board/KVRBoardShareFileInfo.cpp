/*
 * Builds, parses and writes one content record, passing every name through cleanName both when it
 * is stored and when it is written out.
 */
#include "board/KVRBoardShareFileInfo.h"

#include "app/KVRTextSplit.h"
#include "app/KVRUtf16.h"

KVRBoardShareFileInfo::KVRBoardShareFileInfo(std::string ownerID, std::string title, std::string pageTitle,
                                             std::string filename, bool active)
    : ownerID_(cleanName(ownerID)), title_(cleanName(title)), pageTitle_(cleanName(pageTitle)),
      filename_(cleanName(filename)), active_(active ? 1 : 0),
      sizeDocument_(title_ == kWhiteboard ? kWhiteboardSize : KVRBoardPageSize{}) {}

std::string KVRBoardShareFileInfo::cleanName(std::string_view text) {
    // The UTF-8 to UTF-16 to UTF-8 round trip is what makes broken UTF-8 harmless; the loop then
    // turns each 0x01, 0x02 or 0x04 byte into '_', so a name with a 0x01 byte between a and b
    // reads "a_b".
    std::string out = kvr::utf16ToUtf8(kvr::utf8ToUtf16(text));
    for (char& c : out)
        if (c == '\x01' || c == '\x02' || c == '\x04') c = '_';
    return out;
}

bool KVRBoardShareFileInfo::addData(std::string_view record) {
    auto fields = kvr::split(record, std::string_view(&kField, 1));
    // Every field is followed by the separator, so what follows the last one is no field.
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    if (fields.size() < 5) return false;
    *this = KVRBoardShareFileInfo(fields[0], fields[1], fields[2], fields[3], kvr::leadingInteger(fields[4]) != 0);
    return true;
}

KVRParseResult<KVRBoardShareFileInfo> KVRBoardShareFileInfo::fromRecord(std::string_view record) {
    KVRBoardShareFileInfo info;
    if (!info.addData(record))
        return KVRParseResult<KVRBoardShareFileInfo>::refused("a content record needs five fields");
    return info;
}

std::string KVRBoardShareFileInfo::recordText() const {
    std::string out;
    // Fields are cleaned again on the way out, so a record never carries a separator byte inside a
    // field.
    for (const std::string* f : {&ownerID_, &title_, &pageTitle_, &filename_}) out += cleanName(*f) + kField;
    out += (active_ ? "1" : "0");
    out += kField;
    return out;
}
