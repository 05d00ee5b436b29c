#pragma once
// A client command as another participant's client sends it through the server (event ClientData), and
// the command part this client sends (request SendToClient).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"
#include "control/KVRControlCommand.h"

struct KVRClientCommand {
    std::string senderID;
    KVRClientCommandCode command{};  // any number the sender wrote, named or not
    std::string data;

    // Refused when the payload has fewer than three fields or no command part.
    static KVRParseResult<KVRClientCommand> parse(std::string_view payload);
};
