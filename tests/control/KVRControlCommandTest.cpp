// The command catalogue: the reader's event list written out as the protocol gives it, and a name for
// every number so that log lines can say what a packet was.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"

namespace {
template <class Enum, size_t N>
void expectDistinctNames(const std::array<Enum, N>& values, std::set<std::string>& seen, const char* list) {
    for (auto v : values) {
        const auto n = name(v);
        EXPECT_FALSE(n.empty()) << list << " " << code(v);
        EXPECT_TRUE(seen.insert(std::string(n)).second) << list << " repeats the name " << n;
    }
}
}  // namespace

TEST(KVRControlCommand, TheReaderTakesExactlyTheProtocolsEventsAsEvents) {
    // Written out, not taken from the catalogue: this is the independent check of its event list.
    const std::set<uint16_t> events = {3,   7,   30,  31,  33,  55,  56,  61,  65,  66,  67,  69,  73,  77,
                                       82,  83,  85,  89,  102, 109, 111, 116, 128, 139, 158, 159, 160, 161,
                                       167, 208, 233, 242, 246, 254, 303, 304, 323, 324, 325, 411, 433, 461,
                                       470, 527, 531, 553, 582, 671, 704, 718, 719, 721, 752, 854};
    ASSERT_EQ(KVRControlCommand::kEvents.size(), events.size());
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        EXPECT_EQ(KVRMainServer::isEventCommand(static_cast<uint16_t>(c)), events.count(static_cast<uint16_t>(c)) == 1)
            << c;
    for (auto r : KVRControlCommand::kRequests) EXPECT_EQ(events.count(code(r)), 0u) << name(r);
}

TEST(KVRControlCommand, EveryNumberHasOneNameAndUnknownNumbersNone) {
    std::set<std::string> wire;  // requests and events share the packet header: their names must differ too
    expectDistinctNames(KVRControlCommand::kRequests, wire, "request");
    expectDistinctNames(KVRControlCommand::kEvents, wire, "event");
    expectDistinctNames(KVRControlCommand::kSpecialEvents, wire, "event");
    std::set<std::string> clientCommands, notices;
    expectDistinctNames(KVRControlCommand::kClientCommands, clientCommands, "client command");
    expectDistinctNames(KVRControlCommand::kNoticeTypes, notices, "notice");

    EXPECT_EQ(name(KVRControlRequest::GetServerTime), "GetServerTime");
    EXPECT_EQ(name(KVREventCommand::ClientData), "ClientData");
    EXPECT_EQ(name(KVRClientCommandCode::Kickout), "Kickout");
    EXPECT_EQ(name(KVRNoticeType::AudioShareCancel), "AudioShareCancel");
    EXPECT_STREQ(name(KVRControlRequest{2}).data(), "");  // log lines print it with %s
    EXPECT_EQ(name(KVREventCommand{65535}), "");
    EXPECT_EQ(name(KVRClientCommandCode{-1}), "");
    EXPECT_EQ(name(KVRNoticeType{9}), "");
}
