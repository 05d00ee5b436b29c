/*
 * Keeps one output channel per remote user in a list guarded by one mutex. Channels start when
 * added, stop when removed and are fed by user id. Relay datagrams are decoded here and routed to
 * their sender's channel. A permission change brings the list in line with the allowed ids, and
 * the record sink reaches every channel, present and later.
 */
#include "audio/KVRAudioOutputChannelManager.h"

#include <algorithm>
#include <set>

#include "app/KVRLog.h"
#include "relay/KVRRelayPacket.h"

KVRAudioOutputChannelManager::KVRAudioOutputChannelManager(std::shared_ptr<KVRAudioBackend> backend,
                                                           std::shared_ptr<const KVRSoundCardDevice> device)
    : backend_(std::move(backend)), device_(std::move(device)) {}

// Stops every listed channel, including any a caller still holds through getAudioChannel.
KVRAudioOutputChannelManager::~KVRAudioOutputChannelManager() {
    std::lock_guard lock(mutex_);
    for (auto& c : arrList) c->stopPlay();
}

// Callers hold mutex_. A user already listed is left alone, so a second add never starts another
// channel; a new channel gets the current record sink before it starts.
void KVRAudioOutputChannelManager::addUserLocked(const std::string& userID) {
    for (auto& c : arrList)
        if (c->userID() == userID) return;
    auto channel = std::make_shared<KVRAudioOutputChannel>(backend_, device_);
    channel->setRecordSink(recordSink_);
    channel->startPlay(userID);
    arrList.push_back(std::move(channel));
}

void KVRAudioOutputChannelManager::addUser(const std::string& userID) {
    std::lock_guard lock(mutex_);
    addUserLocked(userID);
}

void KVRAudioOutputChannelManager::removeAtUser(const std::string& userID) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(arrList.begin(), arrList.end(), [&](auto& c) { return c->userID() == userID; });
    if (it == arrList.end()) return;
    (*it)->stopPlay();
    arrList.erase(it);
}

std::shared_ptr<KVRAudioOutputChannel> KVRAudioOutputChannelManager::getAudioChannel(const std::string& userID) const {
    std::lock_guard lock(mutex_);
    for (auto& c : arrList)
        if (c->userID() == userID) return c;
    return nullptr;
}

std::vector<std::string> KVRAudioOutputChannelManager::users() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& c : arrList) out.push_back(c->userID());
    return out;
}

bool KVRAudioOutputChannelManager::putDataEx(int headerFlag, std::span<const uint8_t> media, int mediaLength,
                                             const std::string& userID) {
    std::lock_guard lock(mutex_);
    for (auto& c : arrList)
        if (c->userID() == userID) return c->putDataEx(headerFlag, media, mediaLength, userID);
    return false;
}

bool KVRAudioOutputChannelManager::putAudioPayload(std::span<const uint8_t> payload, const std::string& userID,
                                                   bool addUnknown) {
    std::lock_guard lock(mutex_);
    // A new sender gets a channel here, so its first payload already plays; an empty id is never
    // added, and its payload returns false unless a channel has that id.
    if (addUnknown && !userID.empty()) addUserLocked(userID);
    for (auto& c : arrList)
        if (c->userID() == userID) return c->putAudioPayload(payload, userID);
    return false;
}

bool KVRAudioOutputChannelManager::receivedAudioData(std::span<const uint8_t> datagram, bool addUnknown) {
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) {
        KVRLog("Audio datagram of %zu bytes dropped : %s", datagram.size(), decoded.reason().c_str());
        return false;
    }
    return putAudioPayload(decoded->payload, decoded->header.userID, addUnknown);
}

void KVRAudioOutputChannelManager::changedAudioPermission(const std::vector<std::string>& audioIDs,
                                                          const std::string& localUserID) {
    std::lock_guard lock(mutex_);
    // Example: ids {a, b, me, ""} with local id me give permitted {a, b}; a channel for c is
    // stopped and erased, then a and b are added if missing.
    std::set<std::string> permitted;
    for (auto& id : audioIDs)
        if (!id.empty() && id != localUserID) permitted.insert(id);
    for (auto it = arrList.begin(); it != arrList.end();) {
        if (!permitted.count((*it)->userID())) {
            (*it)->stopPlay();
            it = arrList.erase(it);
        } else {
            ++it;
        }
    }
    // Looping over audioIDs rather than the set adds missing channels in the order the ids came.
    for (auto& id : audioIDs)
        if (permitted.count(id)) addUserLocked(id);
}

void KVRAudioOutputChannelManager::setRecordSink(std::shared_ptr<KVRAudioRecordSink> sink) {
    std::lock_guard lock(mutex_);
    // Kept for channels added later.
    recordSink_ = sink;
    for (auto& c : arrList) c->setRecordSink(sink);
}
