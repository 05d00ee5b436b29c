// The request catalogue: the exact bytes each request puts on the wire, and what happens without a
// connection.
#include <gtest/gtest.h>

#include <functional>

#include "app/KVRConfig.h"
#include "app/KVRTextSplit.h"
#include "control/KVRControlCommand.h"
#include "control/KVRControlTestRig.h"

using Req = KVRControlRequest;

namespace {
// Builds a string of exactly n bytes from the literal.
std::string s(const char* text, size_t n) { return std::string(text, n); }

// Command numbers and payloads are written out literally: this table is the independent check of the
// catalogue's numbers.
struct Golden {
    const char* name;
    // Runs one request on the client and turns its outcome into a bool. A request that returns a
    // reply counts as success when a packet came back.
    std::function<bool(KVRMainServer&)> call;
    // The command number the header must carry.
    uint16_t command;
    // The exact payload bytes, with no terminating zero.
    std::string payload;
};

// One list drives both the wire check and the disconnected check, so every request is tried both
// ways. The login row sends the user ID, the password hash, the alias twice, M and seven empty
// fields. isUserInRoom goes out as a query (620) built by userInRoomQuery.
std::vector<Golden> catalogue() {
    using M = KVRMainServer;
    // The second login field is the MD5 hex of the password argument, here also "stu01".
    const std::string pw = KVRMainServer::md5("stu01");
    // Fields are split by \x01. Most records end with \x02, some end with \x01 instead,
    // sendDocPacket adds no terminator, and the URL requests send nothing. Numbers are decimal,
    // chars go out as one letter and bools as 0 or 1. sendToClient leaves the second field empty
    // and closes the code with \x04, adding data and one more \x04 only when data is given.
    // sendToClientEx puts -1 in the first field and the user ID in the second.
    return {
        {"getServerTime", [](M& m) { return m.getServerTime().has_value(); }, 177, ""},
        {"loginWithRegister", [](M& m) { return m.loginWithRegister("stu01", "stu01", "Ann").has_value(); }, 9,
         "stu01\x01" + pw +
             "\x01"
             "Ann\x01"
             "Ann\x01"
             "M\x01\x01\x01\x01\x01\x01\x01\x02"},
        {"updateAlias", [](M& m) { return m.updateAlias("Ann"); }, 22, "Ann\x02"},
        {"updateUserType", [](M& m) { return m.updateUserType(100); }, 124, "100\x02"},
        {"registerNetInfo", [](M& m) { return m.registerNetInfo("127.0.0.1", 7081, "127.0.0.1", "127.0.0.1", 7081); },
         173,
         "127.0.0.1\x01"
         "7081\x01"
         "127.0.0.1\x01"
         "127.0.0.1\x01"
         "7081\x02"},
        {"updateOwnInfo", [](M& m) { return m.updateOwnInfo('Y', 'Y', 'Y', "127.0.0.1"); }, 15,
         "Y\x01Y\x01Y\x01"
         "127.0.0.1\x02"},
        {"getLectureRoomInfo", [](M& m) { return m.getLectureRoomInfo("t01", 999).has_value(); }, 236,
         "t01\x01"
         "999\x02"},
        {"getSubRoomInfo", [](M& m) { return m.getSubRoomInfo(12).has_value(); }, 38, "12\x02"},
        {"updateSubRoomEx", [](M& m) { return m.updateSubRoomEx(999, 12, "Math", "t01", "t01", "t01", 50); }, 138,
         "999\x01"
         "12\x01"
         "Math\x01t01\x01t01\x01t01\x01"
         "50\x02"},
        {"enterSubRoom", [](M& m) { return m.enterSubRoom(12, "stu01", 0, false, true); }, 54,
         "12\x01stu01\x01"
         "0\x01"
         "0\x01"
         "1\x02"},
        {"enterSubRoomNotify", [](M& m) { return m.enterSubRoomNotify(12); }, 46, "12\x02"},
        {"exitSubRoom", [](M& m) { return m.exitSubRoom(12, "stu01"); }, 51, "12\x01stu01\x02"},
        {"getSubRoomUserListAll", [](M& m) { return m.getSubRoomUserListAll(12, 0, 150).has_value(); }, 175,
         s("12\x01"
           "0\x01"
           "150\x01",
           9)},
        {"getUserInfoWithNATInfo", [](M& m) { return m.getUserInfoWithNATInfo("stu02").has_value(); }, 176,
         "stu02\x01"},
        {"getConfInfo", [](M& m) { return m.getConfInfo(12).has_value(); }, 127, "12\x01"},
        {"setConfInfo",
         [](M& m) {
             // setConfInfo takes raw text: its \x01, \x02 and '|' go out unchanged, so the caller
             // builds the whole record.
             return m.setConfInfo(
                 "ownerid=t01|\x01"
                 "confmode=0|\x02");
         },
         114,
         "ownerid=t01|\x01"
         "confmode=0|\x02"},
        {"getSharedDocumentListCount", [](M& m) { return m.getSharedDocumentListCount(12).has_value(); }, 480,
         "12\x01"},
        {"getSharedDocumentList", [](M& m) { return m.getSharedDocumentList(12, 10, 10).has_value(); }, 481,
         "12\x01"
         "10\x01"
         "10\x02"},
        {"addShareDocument", [](M& m) { return m.addShareDocument(12, "Slides", "Page 1", "f_1.pdf"); }, 218,
         "12\x01Slides\x01Page 1\x01"
         "f_1.pdf\x02"},
        {"updateShareDocumentActive", [](M& m) { return m.updateShareDocumentActive(12, "f_1.pdf", 1); }, 223,
         "12\x01"
         "f_1.pdf\x01"
         "1\x02"},
        {"deleteDocContentByTitle", [](M& m) { return m.deleteDocContentByTitle(12, "Slides"); }, 221,
         "12\x01Slides\x02"},
        {"deleteDocContentByFilename", [](M& m) { return m.deleteDocContentByFilename(12, "f_1.pdf"); }, 220,
         "12\x01"
         "f_1.pdf\x02"},
        {"sendDocPacket", [](M& m) { return m.sendDocPacket(22, "http://h/p"); }, 224, "22\x01http://h/p"},
        {"sendDocPacketEx",
         [](M& m) {
             // sendDocPacketEx also passes its text raw, keeping the \x01, and like sendDocPacket
             // adds no terminator.
             return m.sendDocPacketEx(19,
                                      "a\x01"
                                      "b");
         },
         224,
         "19\x01"
         "a\x01"
         "b"},
        {"sendToClient without data", [](M& m) { return m.sendToClient(12, KVRClientCommandCode{1}); }, 853,
         "12\x01\x01"
         "1\x04\x02"},
        {"sendToClient with data", [](M& m) { return m.sendToClient(12, KVRClientCommandCode{7}, "on"); }, 853,
         "12\x01\x01"
         "7\x04on\x04\x02"},
        {"sendToClientEx without data", [](M& m) { return m.sendToClientEx("stu02", KVRClientCommandCode{3}); }, 853,
         "-1\x01stu02\x01"
         "3\x04\x02"},
        {"sendToClientEx with data", [](M& m) { return m.sendToClientEx("stu02", KVRClientCommandCode{3}, "x|y"); },
         853,
         "-1\x01stu02\x01"
         "3\x04x|y\x04\x02"},
        {"getLLEventUploadServer", [](M& m) { return m.getLLEventUploadServer("rtp1", nullptr).has_value(); }, 899,
         "rtp1\x02"},
        {"sendQuilloraLog", [](M& m) { return m.sendQuilloraLog("In"); }, 893, "In\x02"},
        {"sendEnqueteRegister", [](M& m) { return m.sendEnqueteRegister("r"); }, 894, "r\x02"},
        {"sendEnqueteAnswer", [](M& m) { return m.sendEnqueteAnswer("a"); }, 895, "a\x02"},
        {"sendQuilloraDocLog", [](M& m) { return m.sendQuilloraDocLog("d"); }, 896, "d\x02"},
        {"sendQuilloraVOD", [](M& m) { return m.sendQuilloraVOD("v"); }, 1100, "v\x02"},
        {"getLLViewUrl", [](M& m) { return m.getLLViewUrl().has_value(); }, 1101, ""},
        {"getLLEnqueteLectureUrl", [](M& m) { return m.getLLEnqueteLectureUrl().has_value(); }, 1102, ""},
        {"getLLEnqueteStudentUrl", [](M& m) { return m.getLLEnqueteStudentUrl().has_value(); }, 1103, ""},
        {"getQuery", [](M& m) { return m.getQuery("select 1", 1).has_value(); }, 620,
         "select 1\x01"
         "1\x02"},
        {"isUserInRoom", [](M& m) { return m.isUserInRoom("stu01", 12).has_value(); }, 620,
         "select count(curnrmusrinf_userid) from currentroomuserinfo where curnrmusrinf_userid='stu01' and "
         "curnrmusrinf_roomno=12\x01"
         "1\x02"},
    };
}
}  // namespace

// Requests run in catalogue order on one connection, so each must add exactly one packet.
// received() leaves out the keep-alive that connect waited for.
TEST(KVRMainServerRequests, EveryRequestSendsItsExactBytesAndSucceedsOnSubCommandTwo) {
    KVRControlRig rig;
    ASSERT_TRUE(rig.connect());
    size_t seen = 0;
    for (const auto& g : catalogue()) {
        EXPECT_TRUE(g.call(*rig.server)) << g.name;
        auto got = rig.peer.received();
        ASSERT_EQ(got.size(), seen + 1) << g.name;
        const auto& p = got.back();
        ++seen;
        EXPECT_EQ(p.command, g.command) << g.name;
        // Every request goes out with subcommand 1.
        EXPECT_EQ(p.subCommand, 1) << g.name;
        EXPECT_EQ(p.payloadText(), g.payload) << g.name;
        // The header's length is the text length: no trailing zero byte goes out.
        EXPECT_EQ(rig.server->sendpacket().size(), 8 + g.payload.size()) << g.name;
    }
}

// The payload is split at \x01 after the final \x02 is dropped. Twelve fields hold the hash of
// "secret" second, M fifth and seven empty fields last.
TEST(KVRMainServerRequests, LoginHasTwelveFieldsWithTheFifthM) {
    KVRControlRig rig;
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.server->loginWithRegister("stu01", "secret", "Ann"));
    auto text = rig.peer.received().back().payloadText();
    ASSERT_EQ(text.back(), '\x02');
    auto fields = kvr::split(text.substr(0, text.size() - 1), std::string_view("\x01", 1));
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[1], KVRMainServer::md5("secret"));
    EXPECT_EQ(fields[4], "M");
    for (size_t i = 5; i < 12; ++i) EXPECT_TRUE(fields[i].empty()) << i;
}

TEST(KVRMainServerRequests, LongTextsAreCutToTheLargestPayload) {
    KVRControlRig rig;
    ASSERT_TRUE(rig.connect());
    // 40000 raw bytes are cut to 38399. Header bytes 6 and 7 carry that length low byte first, and
    // the peer receives the same 38399 bytes.
    EXPECT_TRUE(rig.server->setConfInfo(std::string(40000, 'z')));
    auto sent = rig.server->sendpacket();
    ASSERT_EQ(sent.size(), 8u + 38399u);
    EXPECT_EQ(sent[6] | (sent[7] << 8), 38399);
    EXPECT_EQ(rig.peer.received().back().payload.size(), 38399u);

    // With no payload only the 8-byte header goes out: command 177 in the first two bytes,
    // subcommand 1 in the next two, and a zero length in the last two.
    rig.server->sendPacket(177, 1, std::nullopt);
    EXPECT_EQ(rig.server->sendpacket(), (std::vector<uint8_t>{177, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(KVRMainServerRequests, SeparatorsInsideValueFieldsCannotShiftTheRecord) {
    KVRControlRig rig;
    ASSERT_TRUE(rig.connect());
    // The \x02 inside the six-byte user ID is removed, so stu01 goes out and the record ends at
    // its own \x02.
    EXPECT_TRUE(rig.server->exitSubRoom(12, s("stu\x02"
                                              "01",
                                              6)));
    EXPECT_EQ(rig.peer.received().back().payloadText(), "12\x01stu01\x02");
}

// The upload server reply's two fields, address and port, end up in the config. isUserInRoom reads
// the first field of the query reply: 1 gives true, 0 gives false.
TEST(KVRMainServerRequests, RepliesAreReadForTheCaller) {
    KVRControlRig rig;
    auto config = std::make_shared<KVRConfig>();
    std::string userCount = "1";
    // userCount is captured by reference so that the later change to 0 reaches the responder.
    rig.peer.setResponder([&userCount](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::GetLLEventUploadServer))
            peer.send(p.command, 2,
                      "10.1.2.3\x01"
                      "8021\x02");
        if (p.command == code(Req::GetQuery)) peer.send(p.command, 2, userCount + "\x01\x02");
    });
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.server->getLLEventUploadServer("rtp1", config.get()));
    EXPECT_EQ(config->llEventUploadServerIP(), "10.1.2.3");
    EXPECT_EQ(config->llEventUploadServerPort(), 8021);
    EXPECT_EQ(rig.server->isUserInRoom("stu01", 12), std::optional<bool>(true));
    userCount = "0";
    EXPECT_EQ(rig.server->isUserInRoom("stu01", 12), std::optional<bool>(false));
    // A user ID holding \x01 gives no query, so the result is nullopt rather than false.
    EXPECT_EQ(rig.server->isUserInRoom(s("a\x01", 2), 12), std::nullopt);
}

// A one-field reply leaves the port at 0, yet the request still succeeds. An empty query reply
// reads as false, not nullopt.
TEST(KVRMainServerRequests, AShortUploadServerReplyStoresNothing) {
    KVRControlRig rig;
    auto config = std::make_shared<KVRConfig>();
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::GetLLEventUploadServer)) peer.send(p.command, 2, "onlyhost\x02");
        if (p.command == code(Req::GetQuery)) peer.send(p.command, 2, "");
    });
    ASSERT_TRUE(rig.connect());
    EXPECT_TRUE(rig.server->getLLEventUploadServer("rtp1", config.get()));
    EXPECT_EQ(config->llEventUploadServerPort(), 0);
    EXPECT_EQ(rig.server->isUserInRoom("stu01", 12), std::optional<bool>(false));
}

// A client that never connected and one that disconnected both fail every request. The peer sees
// the close and receives none of them.
TEST(KVRMainServerRequests, WithTheConnectionDownEveryRequestFailsWithoutSending) {
    {
        // This client lives in its own scope, so it is gone before the rig starts.
        KVRMainServer never(std::make_shared<KVRManualRunLoop>(), kvrFastTiming());
        for (const auto& g : catalogue()) EXPECT_FALSE(g.call(never)) << g.name;
    }
    KVRControlRig rig;
    ASSERT_TRUE(rig.connect());
    rig.server->disconnectFromServer();
    for (const auto& g : catalogue()) EXPECT_FALSE(g.call(*rig.server)) << g.name;
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.peer.clientClosed(); }));
    EXPECT_TRUE(rig.peer.received().empty());
}
