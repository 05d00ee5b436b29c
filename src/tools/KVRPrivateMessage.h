#pragma once
// A private message to one user: client command 15 over the control channel. The text is made safe for
// the command's envelope (whose separators are low control bytes) and its line breaks become CRLF.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class KVRConferenceControl;

class KVRPrivateMessage {
public:
    static constexpr size_t kMaxUnits = 2000;  // UTF-16 code units, as the editor counts

    // Bytes 0x00-0x05 become spaces, then every LF not after a CR becomes CRLF.
    static std::string normalize(std::string_view text);
    // The text as sent; nothing when it is empty or longer than kMaxUnits after normalizing.
    static std::optional<std::string> prepare(std::string_view text);

    explicit KVRPrivateMessage(std::shared_ptr<KVRConferenceControl> control);
    // False when the text is refused, there is no addressee, or the request failed.
    bool send(const std::string& userID, std::string_view text);

private:
    std::shared_ptr<KVRConferenceControl> control_;
};
