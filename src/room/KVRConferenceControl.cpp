/*
 * Forwards each conference control request to the main server it was built with; when none was
 * given, each request returns false without sending anything.
 */
#include "room/KVRConferenceControl.h"

#include "control/KVRMainServer.h"

KVRMainServerControl::KVRMainServerControl(std::shared_ptr<KVRMainServer> server) : server_(std::move(server)) {}

// Every request reads the server through this accessor and checks it, so a null server never gets
// dereferenced.
std::shared_ptr<KVRMainServer> KVRMainServerControl::server() const { return server_; }

bool KVRMainServerControl::setConfInfo(const std::string& confInfo) {
    auto s = server();
    // The result is the server's own answer whenever a server is present.
    return s && s->setConfInfo(confInfo);
}
bool KVRMainServerControl::sendToClient(int64_t subRoomNo, KVRClientCommandCode cmd,
                                        std::optional<std::string_view> data) {
    auto s = server();
    // The optional data passes through unchanged, so an empty optional still means no data part at
    // all.
    return s && s->sendToClient(subRoomNo, cmd, data);
}
bool KVRMainServerControl::sendToClientEx(const std::string& userID, KVRClientCommandCode cmd,
                                          std::optional<std::string_view> data) {
    auto s = server();
    return s && s->sendToClientEx(userID, cmd, data);
}
bool KVRMainServerControl::sendQuilloraLog(const std::string& record) {
    auto s = server();
    return s && s->sendQuilloraLog(record);
}
bool KVRMainServerControl::sendEnqueteRegister(const std::string& record) {
    auto s = server();
    return s && s->sendEnqueteRegister(record);
}
bool KVRMainServerControl::sendEnqueteAnswer(const std::string& record) {
    auto s = server();
    return s && s->sendEnqueteAnswer(record);
}
bool KVRMainServerControl::sendQuilloraDocLog(const std::string& record) {
    auto s = server();
    return s && s->sendQuilloraDocLog(record);
}
// Like the other portal records, the record text is handed on as given; nothing here cleans or
// checks it.
bool KVRMainServerControl::sendQuilloraVOD(const std::string& record) {
    auto s = server();
    return s && s->sendQuilloraVOD(record);
}
