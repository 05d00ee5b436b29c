/*
 * Prepares and sends a private message to one user over the conference control. normalize cleans
 * the bytes, prepare measures the result in UTF-16 units, and send refuses and logs before making
 * any request when the text, the addressee or the control is missing.
 */
#include "tools/KVRPrivateMessage.h"

#include "app/KVRLog.h"
#include "app/KVRUtf16.h"
#include "room/KVRConferenceControl.h"

std::string KVRPrivateMessage::normalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char previous = 0;
    for (char c : text) {
        // The byte is compared as unsigned, so UTF-8 bytes (0x80 and up) pass unchanged.
        if (static_cast<unsigned char>(c) <= 0x05) c = ' ';
        // previous is the byte after replacement, so "\r\n" keeps its single CR while a lone "\n"
        // becomes "\r\n".
        if (c == '\n' && previous != '\r') out += '\r';
        out += c;
        previous = c;
    }
    return out;
}

std::optional<std::string> KVRPrivateMessage::prepare(std::string_view text) {
    std::string out = normalize(text);
    // The length is checked after normalizing, so added CRs count: 1999 units holding one lone LF
    // become 2000 and pass.
    if (out.empty() || kvr::utf8ToUtf16(out).size() > kMaxUnits) return std::nullopt;
    return out;
}

KVRPrivateMessage::KVRPrivateMessage(std::shared_ptr<KVRConferenceControl> control) : control_(std::move(control)) {}

bool KVRPrivateMessage::send(const std::string& userID, std::string_view text) {
    auto data = prepare(text);
    if (!data || userID.empty() || !control_) {
        KVRLog("private message to %s not sent: %s", userID.c_str(),
               !data ? "empty or longer than 2000 characters" : "no addressee");
        return false;
    }
    return control_->sendToClientEx(userID, KVRClientCommandCode::PrivateMessage, *data);
}
