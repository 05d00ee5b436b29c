#pragma once
// Who may send what to the board, asked of the sender (the relay header's user) in the room's state as it
// is now: a web page scroll needs the right to share web pages, a document scroll the right to control
// the board's contents, and every other record (drawings, erasers, clear-all, undo, redo, moves) the
// right to draw. A participant may run a modified client, so a record its sender could not have made
// with ours is not applied.
#include <cstdint>
#include <string>

class KVRCurrentConferenceInfo;

namespace KVRDocSenderRights {
bool mayApply(const KVRCurrentConferenceInfo& state, const std::string& senderID, uint16_t drawMode);
}  // namespace KVRDocSenderRights
