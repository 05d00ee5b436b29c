#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../conference/KVRDispatchTestSupport.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "relay/KVRRelayPacket.h"
#include "support/KVRTempDir.h"
#include "tools/KVRChatLogFile.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRTextChatController.h"

using namespace kvrtest;
using namespace std::chrono_literals;

namespace {
const std::string kSeminarLecturer = " /UID:me /ALS:Ann /NTP:1 /MST:9 /CIK:ck /ROT:2026-12-12 09:00:00";
const std::string kSeminarStudent = " /UID:me /ALS:Ann /NTP:0 /MST:9 /CIK:ck /ROT:2026-12-12 09:00:00";

std::vector<uint8_t> chatFrom(const std::string& sender, const std::string& text, KVRTextColor color = {}) {
    auto payload = KVRChatPayload::build(0, "ignored", color, text);
    return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, sender, *payload);
}

struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<Room> room;
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<KVRTextChatController> chat;

    std::shared_ptr<KVRQuilloraLog> portalLog;

    explicit Rig(const std::string& launch, const std::string& owner = "me", std::string folder = {}) {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        useConfig(launch);
        room = std::make_unique<Room>(owner);
        room->users->addUser(userRecord("bob", "0", "Bobby"));
        portalLog = std::make_shared<KVRQuilloraLog>(std::make_shared<FakeControl>(), room->roomState());
        make(folder.empty() ? dir.str() + "/" : folder);
    }
    void make(const std::string& folder) {
        KVRTextChatController::Options o;
        o.logFolder = folder;
        chat = std::make_unique<KVRTextChatController>(
            loop, room->roomState(), portalLog,
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); }, o);
    }
    void receive(const std::string& sender, const std::string& text, KVRTextColor color = {}) {
        chat->onReceivedTextData(chatFrom(sender, text, color), {});
    }
    std::string shown() const { return chat->transcript().plainText(); }
};
}  // namespace

TEST(KVRTextChatController, ShowsOneReceivedMessagePerTickInArrivalOrder) {
    Rig rig(" /UID:me /ALS:Ann /NTP:0");
    rig.receive("bob", "first", {255, 0, 0});  // queued before the start
    rig.receive("stranger", "second");
    rig.loop->runPending();
    EXPECT_EQ(rig.shown(), "");
    ASSERT_TRUE(rig.chat->startConference());
    rig.loop->advance(99ms);
    EXPECT_EQ(rig.shown(), "");
    rig.loop->advance(1ms);
    EXPECT_EQ(rig.shown(), "Bobby: first\n");
    rig.loop->advance(100ms);
    EXPECT_EQ(rig.shown(), "Bobby: first\nstranger: second\n");
    EXPECT_EQ(rig.chat->queuedPackets(), 0u);

    // Name lines are grey and bold; the message takes the sender's colour.
    const auto& runs = rig.chat->transcript().runs();
    EXPECT_EQ(runs[0].style, KVRTextChatController::aliasStyle());
    EXPECT_EQ(runs[1].text, "first\n");
    EXPECT_EQ(runs[1].style.color, (KVRTextColor{255, 0, 0}));

    // An empty message shows the name line and still ends the line; junk is dropped and logged.
    rig.receive("bob", "");
    rig.chat->onReceivedTextData(std::vector<uint8_t>(10, 0), {});
    rig.receive("bob", "next");
    rig.loop->advance(300ms);
    EXPECT_EQ(rig.shown(), "Bobby: first\nstranger: second\nBobby: \nBobby: next\n");
}

TEST(KVRTextChatController, QueueKeepsTheNewest500) {
    Rig rig(" /UID:me /NTP:0");
    for (int i = 0; i < 503; ++i) rig.receive("bob", std::to_string(i));
    EXPECT_EQ(rig.chat->queuedPackets(), 500u);
    EXPECT_EQ(rig.chat->droppedPackets(), 3u);
    rig.chat->startConference();
    rig.loop->advance(100ms);
    EXPECT_EQ(rig.shown(), "Bobby: 3\n");
}

TEST(KVRTextChatController, SendsPayloadsAndEchoesLocally) {
    Rig rig(" /UID:me /ALS:Ann /NTP:0");
    rig.chat->startConference();
    rig.chat->setTextColor({255, 128, 0});
    EXPECT_TRUE(rig.chat->sendInputText("hello"));
    EXPECT_TRUE(rig.chat->sendInputText(""));  // sent, not shown
    EXPECT_FALSE(rig.chat->sendInputText(std::string(349, 'x')));
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0].size(), 210u);
    EXPECT_EQ(rig.sent[1].size(), 200u);
    EXPECT_EQ(rig.sent[0][196], 0xFF);
    EXPECT_EQ(rig.sent[0][197], 0x80);
    EXPECT_EQ(rig.shown(), "Ann: hello\n");
    EXPECT_EQ(rig.chat->transcript().runs()[1].style.color, (KVRTextColor{255, 128, 0}));
}

TEST(KVRTextChatController, PermissionTable) {
    using P = KVRChatPermission::Room;
    using C = KVRChatPermission::Controls;
    struct Row {
        P room;
        C controls;
    } rows[] = {
        // seminar, owner, chat on, monitor
        {{false, false, false, false}, {true, true, true}}, {{false, true, false, false}, {true, true, true}},
        {{false, false, true, false}, {true, true, true}},  {{true, false, false, false}, {false, false, false}},
        {{true, true, false, false}, {true, true, true}},   {{true, false, true, false}, {true, true, true}},
        {{true, true, true, false}, {true, true, true}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(KVRChatPermission::controls(r.room), r.controls)
            << r.room.seminarLayout << r.room.owner << r.room.chatOn;
    }
    // A monitor never writes, whatever the layout, ownership or switch.
    for (int bits = 0; bits < 8; ++bits) {
        P room{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, true};
        EXPECT_EQ(KVRChatPermission::controls(room), (C{false, false, true})) << bits;
    }
}

TEST(KVRTextChatController, FollowsTheChatSwitch) {
    Rig rig(kSeminarStudent, "lect");
    std::vector<KVRChatPermission::Controls> heard;
    rig.chat->setControlsListener([&](KVRChatPermission::Controls c) { heard.push_back(c); });
    rig.chat->startConference();
    EXPECT_FALSE(rig.chat->controls().send);
    EXPECT_FALSE(rig.chat->sendInputText("hi"));
    EXPECT_TRUE(rig.sent.empty());
    rig.room->state->setChatOnOff("1");
    rig.chat->changedChatPermission();
    EXPECT_TRUE(rig.chat->controls().send);
    EXPECT_TRUE(rig.chat->sendInputText("hi"));
    EXPECT_EQ(heard.size(), 3u);  // on registering, at the start, after the switch
}

TEST(KVRTextChatController, OwnersLogSurvivesARestartOfTheLesson) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    std::vector<KVRTextRun> before;
    {
        Rig rig(kSeminarLecturer, "me", base);
        rig.chat->startConference();
        rig.chat->setTextColor({0, 0, 255});
        rig.chat->sendInputText("caf\xC3\xA9 {}\\ \xF0\x9F\x98\x80");
        rig.receive("bob", "hi");
        rig.loop->advance(100ms);
        EXPECT_TRUE(rig.chat->uploadChatLog());
        before = rig.chat->transcript().runs();
    }
    const auto package =
        base + "ckchat" +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           KVRGlobalData::stringDateToNSDate("2026-12-12 09:00:00")->time_since_epoch())
                           .count()) +
        ".rtf";
    struct stat st {};
    ASSERT_EQ(::stat((package + "/TXT.rtf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Rig second(kSeminarStudent, "lect", base);
    second.chat->startConference();
    EXPECT_EQ(second.chat->transcript().runs(), before);
    EXPECT_EQ(second.shown(), "Ann: caf\xC3\xA9 {}\\ \xF0\x9F\x98\x80\nBobby: hi\n");

    // Once the portal has the chat log, the leave saves no other.
    {
        KVRTempDir again;
        Rig rig(kSeminarLecturer, "me", again.str() + "/");
        rig.chat->startConference();
        rig.chat->sendInputText("x");
        rig.portalLog->sendChatLog("chat.rtf");
        EXPECT_TRUE(rig.chat->uploadChatLog());
        EXPECT_TRUE(std::filesystem::is_empty(again.path()));
    }

    // Only the owner saves; an empty transcript is never saved.
    Rig student(kSeminarStudent, "lect", folder.str() + "/other/");
    EXPECT_TRUE(student.chat->uploadChatLog());
    EXPECT_FALSE(student.chat->saveChatContentToFile(folder.str() + "/empty.rtf"));
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/empty.rtf"));
}

TEST(KVRTextChatController, PlantedLogFilesAreNotRead) {
    KVRTempDir folder;
    const std::string package = folder.str() + "/p.rtf";
    const std::string good = "{\\rtf1 ok}";
    ASSERT_TRUE(KVRChatLogFile::save(package, good));
    EXPECT_EQ(*KVRChatLogFile::load(package), good);
    ASSERT_TRUE(KVRChatLogFile::save(package, "{\\rtf1 again}"));  // replaced whole
    EXPECT_EQ(*KVRChatLogFile::load(package), "{\\rtf1 again}");

    // A symlinked TXT.rtf.
    std::ofstream(folder.str() + "/secret") << "{\\rtf1 secret}";
    std::filesystem::remove(package + "/TXT.rtf");
    std::filesystem::create_symlink(folder.str() + "/secret", package + "/TXT.rtf");
    EXPECT_FALSE(KVRChatLogFile::load(package));
    // Saving replaces the link itself, never writes through it.
    ASSERT_TRUE(KVRChatLogFile::save(package, good));
    EXPECT_EQ(*KVRChatLogFile::load(package), good);
    std::ifstream secret(folder.str() + "/secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "{\\rtf1 secret}");

    // 9 MiB.
    std::ofstream(package + "/TXT.rtf", std::ios::trunc) << std::string(9 * 1024 * 1024, 'a');
    EXPECT_FALSE(KVRChatLogFile::load(package));
    // A folder in its place, a package open to others, a symlinked package.
    std::filesystem::remove(package + "/TXT.rtf");
    std::filesystem::create_directory(package + "/TXT.rtf");
    EXPECT_FALSE(KVRChatLogFile::load(package));
    const std::string open = folder.str() + "/open.rtf";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    EXPECT_FALSE(KVRChatLogFile::save(open, good));
    const std::string linked = folder.str() + "/linked.rtf";
    std::filesystem::create_directory_symlink(package, linked);
    EXPECT_FALSE(KVRChatLogFile::load(linked));
    EXPECT_FALSE(KVRChatLogFile::save(linked, good));

    // Course keys that would leave the folder.
    EXPECT_FALSE(KVRChatLogFile::packagePath("/t/", "../x/y", 5));
    EXPECT_FALSE(KVRChatLogFile::packagePath("/t/", std::string("a\0b", 3), 5));
    EXPECT_FALSE(KVRChatLogFile::packagePath("/t/", "", 5));
    EXPECT_EQ(*KVRChatLogFile::packagePath("/t/", "ck", 5), "/t/ckchat5.rtf");
}

TEST(KVRTextChatController, APlantedFifoDoesNotHangTheStart) {
    KVRTempDir folder;
    const std::string package = folder.str() + "/p.rtf";
    ASSERT_TRUE(KVRChatLogFile::save(package, "{\\rtf1 x}"));
    std::filesystem::remove(package + "/TXT.rtf");
    ASSERT_EQ(::mkfifo((package + "/TXT.rtf").c_str(), 0600), 0);
    auto loaded = KVRChatLogFile::load(package);
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.reason().find("not a plain file"), std::string::npos) << loaded.reason();
}
