/*
 * Forwards each board document request to the shared main server and reports failure when there is
 * none: text queries give nothing and commands give false. Query replies pass through replyText,
 * which keeps the payload only from a successful reply.
 */
#include "board/KVRBoardDocumentServer.h"

#include "control/KVRMainServer.h"

namespace {
// A reply counts only when the server answered with success.
std::optional<std::string> replyText(const std::optional<KVRControlPacket>& reply) {
    // A missing reply and one with any other sub-command both give nothing, so a caller cannot
    // tell a lost request from a refused one.
    if (!reply || reply->subCommand != KVRControlPacket::kSubSuccess) return std::nullopt;
    return reply->payloadText();
}
}  // namespace

std::optional<std::string> KVRMainServerBoardDocuments::getSharedDocumentListCount(int64_t subRoomNo) {
    // Without a server no request is made, and the result is the same empty value a failed reply
    // gives.
    return server_ ? replyText(server_->getSharedDocumentListCount(subRoomNo)) : std::nullopt;
}
std::optional<std::string> KVRMainServerBoardDocuments::getSharedDocumentList(int64_t subRoomNo, int64_t start,
                                                                              int64_t count) {
    return server_ ? replyText(server_->getSharedDocumentList(subRoomNo, start, count)) : std::nullopt;
}
bool KVRMainServerBoardDocuments::addShareDocument(int64_t subRoomNo, const std::string& title,
                                                   const std::string& pageTitle, const std::string& fileName) {
    // The && short-circuits, so with no server the call is skipped and false returned.
    return server_ && server_->addShareDocument(subRoomNo, title, pageTitle, fileName);
}
bool KVRMainServerBoardDocuments::updateShareDocumentActive(int64_t subRoomNo, const std::string& fileName,
                                                            int64_t active) {
    return server_ && server_->updateShareDocumentActive(subRoomNo, fileName, active);
}
bool KVRMainServerBoardDocuments::deleteDocContentByTitle(int64_t subRoomNo, const std::string& title) {
    return server_ && server_->deleteDocContentByTitle(subRoomNo, title);
}
bool KVRMainServerBoardDocuments::deleteDocContentByFilename(int64_t subRoomNo, const std::string& fileName) {
    return server_ && server_->deleteDocContentByFilename(subRoomNo, fileName);
}
bool KVRMainServerBoardDocuments::sendDocPacketEx(int type, const std::string& data) {
    return server_ && server_->sendDocPacketEx(type, data);
}
