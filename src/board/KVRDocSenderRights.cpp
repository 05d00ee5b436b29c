/*
 * Maps a draw mode to the room right it needs and asks the current conference state whether the
 * sender holds it. Any mode other than the two scrolls falls to the drawing right.
 */
#include "board/KVRDocSenderRights.h"

#include "board/KVRDrawMode.h"
#include "room/KVRCurrentConferenceInfo.h"

bool KVRDocSenderRights::mayApply(const KVRCurrentConferenceInfo& state, const std::string& senderID,
                                  uint16_t drawMode) {
    switch (drawMode) {
        case DrawModeWebScroll: return state.isClassWebSharePermission(senderID);
        case DrawModeDocumentScroll: return state.isClassDocuemntCtrlPermission(senderID);
        default: return state.isClassDocuemntDrawPermission(senderID);
    }
}
