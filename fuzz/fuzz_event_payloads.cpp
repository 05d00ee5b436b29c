// Server event payloads reach the dispatcher's handlers from the network. The first byte picks the
// event (or a doc datagram); the rest is the payload. Follow-up timers are run as well.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceMainViewOps.h"
#include "conference/KVRConferenceRoomOps.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

namespace {
// Every outgoing request reports success and nothing is sent, so the handler's replies go nowhere.
struct NullControl : KVRConferenceControl {
    bool setConfInfo(const std::string&) override { return true; }
    bool sendToClient(int64_t, KVRClientCommandCode, std::optional<std::string_view>) override { return true; }
    bool sendToClientEx(const std::string&, KVRClientCommandCode, std::optional<std::string_view>) override {
        return true;
    }
    bool sendQuilloraLog(const std::string&) override { return true; }
    bool sendEnqueteRegister(const std::string&) override { return true; }
    bool sendEnqueteAnswer(const std::string&) override { return true; }
    bool sendQuilloraDocLog(const std::string&) override { return true; }
    bool sendQuilloraVOD(const std::string&) override { return true; }
};
// Room operations succeed without effect, except that a remote exit removes that user from the
// global data's user list when there is one.
struct Ops : KVRConferenceRoomOps {
    bool remoteEnterRoom(const std::string&, int64_t) override { return true; }
    void remoteExitRoom(const std::string& id, int64_t) override {
        if (auto u = KVRGlobalData::sharedGlobalData()->conferenceUserList()) u->removeAtUser(id);
    }
    bool refreshSubRoomInfo(int64_t) override { return true; }
    bool updateRoomOwner(const std::string&) override { return true; }
};
// Window callbacks, including the error and close ones, do nothing, so an event that would end the
// app leaves the run going.
struct MainView : KVRConferenceMainViewOps {
    void AppClose() override {}
    void AppCloseEx() override {}
    void criticalError(const std::string&) override {}
    void waringError(const std::string&) override {}
    void startProgressIndicator() override {}
    void stopProgressIndicator() override {}
};
// Views adds no overrides; since it is instantiated, it uses whatever the four delegate bases
// define.
struct Views : KVRRoomViewDelegate, KVRBoardContainerDelegate, KVRWebShareViewDelegate, KVREnqueteViewDelegate {};

// The events the dispatcher acts on, and one number that is no event at all (it must be dropped).
constexpr uint16_t kNotAnEvent = 1;
constexpr uint16_t kCommands[] = {
    code(KVREventCommand::UserEnterRoom),         code(KVREventCommand::UserExitRoom31),
    code(KVREventCommand::UserExitRoom),          code(KVREventCommand::UserLoggedInOtherSide),
    code(KVREventCommand::ChangedConferenceInfo), code(KVREventCommand::DocumentData),
    code(KVREventCommand::KickoutByOwner),        code(KVREventCommand::ClientData),
    code(KVREventCommand::LLEventAlarm),          kNotAnEvent};
}  // namespace

// The loop, control and delegates are static and persist across inputs. The room, users, state and
// handler are rebuilt for each input below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto loop = std::make_shared<KVRManualRunLoop>();
    static auto control = std::make_shared<NullControl>();
    static Ops ops;
    static MainView mainView;
    static Views views;
    // The global config is set once, with user id "me"; each input's room reads it.
    static bool once = [] {
        KVRLogSettings::setEnabled(false);
        auto* g = KVRGlobalData::sharedGlobalData();
        auto config = std::make_shared<KVRConfig>();
        config->setData(" /UID:me /NTP:1 /MST:9");
        g->setKvrcConfig(config);
        return true;
    }();
    (void)once;
    // An empty input is skipped because there is no selector byte.
    if (size == 0) return 0;
    // A fresh room state per input, so what one input changes does not reach the next through it.
    KVRRoomState room;
    room.config = KVRGlobalData::sharedGlobalData()->kvrcConfig();
    room.rooms = std::make_shared<KVRSubroomList>(room.config);
    room.rooms->setSelectedRoomInfo("12\x01own\x01\x01\x01name\x01\x31\x01\x01\x39\x01\x35\x01\x33\x01");
    room.users = std::make_shared<KVRConferenceUserList>(room.rooms);
    room.state = std::make_shared<KVRCurrentConferenceInfo>(room.config, room.rooms, room.users);

    KVRConferenceEventHandler d(loop, control, room, std::make_shared<KVRQuilloraLog>(control, room));
    d.setDelegateMainView(&mainView);
    d.setConferenceRoomOps(&ops);
    d.setDelegateLearningMainView(&views);
    d.setDelegateBoardContainerView(&views);
    d.setDelegateWebSahreBackView(&views);
    d.setDelegateEnqueteView(&views);
    d.setDelegateEnqueteAckView(&views);
    d.startConference();

    const uint8_t selector = data[0];
    std::span<const uint8_t> rest(data + 1, size - 1);
    // With the high bit set, the rest goes in as a doc datagram instead of an event, and only the
    // loop's pending tasks run.
    if (selector & 0x80) {
        d.receivedDocmentData(rest, {});
        loop->runPending();
        return 0;
    }
    // selector % 10 picks the command and selector >> 4 the second field (0 to 7 here, since the
    // high bit is clear). For example, 0x23 (35) picks index 5, DocumentData, with 2.
    KVRControlPacket packet{kCommands[selector % std::size(kCommands)], uint16_t(selector >> 4),
                            std::vector<uint8_t>(rest.begin(), rest.end())};
    d.serverAlarmPacket(packet);
    // Time moves on by 100 ms and then by 600 ms, so follow-up timers the handler set become due
    // and run.
    loop->advance(std::chrono::milliseconds(100));
    loop->advance(std::chrono::milliseconds(600));
    return 0;
}
