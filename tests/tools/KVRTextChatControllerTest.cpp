/*
 * Drives KVRTextChatController through a Rig that builds a room from a launch string, a manual run
 * loop and a record of every sent packet. The tests check the received-message queue and its
 * ticks, sending and the local echo, the permission table, the chat log package on disk, the
 * bounded transcript, the record log's handling of damaged lines, and the upload at the owner's
 * leave. Received packets are built by chatFrom and fed to onReceivedTextData. They are only shown
 * after startConference, one per whole 100 ms tick of the loop. Tests that reopen a log build a
 * second Rig on the same folder and launch values, so the second controller finds the same package
 * that the first one wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../conference/KVRDispatchTestSupport.h"
#include "app/KVRConferenceTime.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "relay/KVRRelayPacket.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVRChatLog.h"
#include "tools/KVRChatTranscript.h"
#include "tools/KVRChatLogFile.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRRtfReader.h"
#include "tools/KVRTextChatController.h"

using namespace kvrtest;
using namespace std::chrono_literals;

namespace {
// The two launch strings differ only in /NTP. Tests pair kSeminarLecturer with a Rig owned by "me"
// and kSeminarStudent with one owned by "lect". Their shared /CIK and /ROT values give both the
// same log package in a given folder.
const std::string kSeminarLecturer = " /UID:me /ALS:Ann /NTP:1 /MST:9 /CIK:ck /ROT:2026-12-12 09:00:00";
const std::string kSeminarStudent = " /UID:me /ALS:Ann /NTP:0 /MST:9 /CIK:ck /ROT:2026-12-12 09:00:00";

// The payload's name field holds "ignored", which never appears in the shown text: the shown name
// comes from the packet's sender ID, mapped through the room's users, so "bob" shows as Bobby and
// an unknown ID such as "stranger" as itself. Both dereferences assume that build and encode
// succeed.
std::vector<uint8_t> chatFrom(const std::string& sender, const std::string& text, KVRTextColor color = {}) {
    auto payload = KVRChatPayload::build(0, "ignored", color, text);
    return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, sender, *payload);
}

// Members are destroyed in reverse order. The controller goes before sent, which its send callback
// fills through this, and the temp dir goes last, after everything that may write into it.
struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<Room> room;
    // Each packet the controller sends, copied out of the span that the send callback receives.
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<KVRTextChatController> chat;

    std::shared_ptr<KVRQuilloraLog> portalLog;

    // Strings and the launch config are loaded before Room is built, and bob is added so that his
    // ID maps to the alias Bobby. An empty folder means the Rig's own temp dir, with a trailing
    // slash to match the base + name joins the tests use.
    explicit Rig(const std::string& launch, const std::string& owner = "me", std::string folder = {}) {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        useConfig(launch);
        room = std::make_unique<Room>(owner);
        room->users->addUser(userRecord("bob", "0", "Bobby"));
        portalLog = std::make_shared<KVRQuilloraLog>(std::make_shared<FakeControl>(), room->roomState());
        make(folder.empty() ? dir.str() + "/" : folder);
    }
    // Replaces the controller, for example to add an upload callback. The new one shares the loop,
    // room state and portal log, and the old one is destroyed when the unique_ptr is assigned.
    void make(const std::string& folder, std::function<bool(const std::string&, const std::string&)> upload = {}) {
        KVRTextChatController::Options o;
        o.logFolder = folder;
        o.uploadLog = std::move(upload);
        chat = std::make_unique<KVRTextChatController>(
            loop, room->roomState(), portalLog,
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); }, o);
    }
    // Feeds a packet in as if it came from the network. It is only queued here, and shown on a
    // later tick after the start.
    void receive(const std::string& sender, const std::string& text, KVRTextColor color = {}) {
        chat->onReceivedTextData(chatFrom(sender, text, color), {});
    }
    std::string shown() const { return chat->transcript().plainText(); }
};
}  // namespace

// Runs of pending loop work before startConference show nothing, and the first message needs one
// whole 100 ms tick after the start: at 99 ms nothing shows, at 100 ms bob's line shows, and the
// stranger's line waits for the next tick.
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
    // runs[0] is the name part "Bobby: " in aliasStyle, and runs[1] is the message with its
    // trailing newline in the sender's colour.
    EXPECT_EQ(runs[0].style, KVRTextChatController::aliasStyle());
    EXPECT_EQ(runs[1].text, "first\n");
    EXPECT_EQ(runs[1].style.color, (KVRTextColor{255, 0, 0}));

    // An empty message shows the name line and still ends the line; junk is dropped and logged.
    rig.receive("bob", "");
    // Ten zero bytes are not a relayed packet. The 300 ms that follow give three ticks, enough for
    // both real messages whether or not the junk held a place in the queue.
    rig.chat->onReceivedTextData(std::vector<uint8_t>(10, 0), {});
    rig.receive("bob", "next");
    rig.loop->advance(300ms);
    EXPECT_EQ(rig.shown(), "Bobby: first\nstranger: second\nBobby: \nBobby: next\n");
}

// 503 packets arrive before the start. The queue holds 500 and drops the oldest three, so the
// first line shown after one tick is "3".
TEST(KVRTextChatController, QueueKeepsTheNewest500) {
    Rig rig(" /UID:me /NTP:0");
    for (int i = 0; i < 503; ++i) rig.receive("bob", std::to_string(i));
    EXPECT_EQ(rig.chat->queuedPackets(), 500u);
    EXPECT_EQ(rig.chat->droppedPackets(), 3u);
    rig.chat->startConference();
    rig.loop->advance(100ms);
    EXPECT_EQ(rig.shown(), "Bobby: 3\n");
}

// A message of 349 characters is one more than is accepted, so that send returns false and sends
// nothing, leaving two packets. The two packets differ by 10 bytes, which is "hello" at two bytes
// per character, as the code units are also packed in the receive test below.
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
    // Bytes 196 and 197 of the sent packet hold the first two colour components, 255 and 128.
    EXPECT_EQ(rig.sent[0][196], 0xFF);
    EXPECT_EQ(rig.sent[0][197], 0x80);
    EXPECT_EQ(rig.shown(), "Ann: hello\n");
    EXPECT_EQ(rig.chat->transcript().runs()[1].style.color, (KVRTextColor{255, 128, 0}));
}

// Each row gives the room flags in the order seminarLayout, owner, chatOn, monitor, then the three
// expected Controls values. Among the rows listed, only a seminar where the user is not the owner
// and chat is off gets all false.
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
        // bits walks all eight combinations of the first three flags with monitor set. The
        // expected Controls keep only the third value true each time.
        P room{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, true};
        EXPECT_EQ(KVRChatPermission::controls(room), (C{false, false, true})) << bits;
    }
}

// A student in a room owned by "lect" with chat off cannot send until the room state's chat switch
// is set to "1" and changedChatPermission is called to recompute the controls.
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

// One Rig writes the log and a second one reads it back; the Rig's destructor ends the first
// before the second is built.
TEST(KVRTextChatController, OwnersLogSurvivesARestartOfTheLesson) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    std::vector<KVRTextRun> before;
    {
        Rig rig(kSeminarLecturer, "me", base);
        rig.chat->startConference();
        rig.chat->setTextColor({0, 0, 255});
        // The text carries RTF special characters and non-ASCII bytes, to check that the saved RTF
        // gives them back exactly.
        rig.chat->sendInputText("caf\xC3\xA9 {}\\ \xF0\x9F\x98\x80");
        rig.receive("bob", "hi");
        rig.loop->advance(100ms);
        // With no uploadLog callback in the Options, uploadChatLog returns true and writes the
        // package into the folder.
        EXPECT_TRUE(rig.chat->uploadChatLog());
        before = rig.chat->transcript().runs();
    }
    // The package name joins the folder, the /CIK value, "chat", the /ROT time in seconds since
    // the epoch, and ".rtf". The package is a directory that holds TXT.rtf.
    const auto package =
        base + "ckchat" +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                           KVRGlobalData::stringDateToNSDate("2026-12-12 09:00:00")->time_since_epoch())
                           .count()) +
        ".rtf";
    struct stat st {};
    ASSERT_EQ(::stat((package + "/TXT.rtf").c_str(), &st), 0);
    // TXT.rtf is created readable and writable only by its owning user.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A student Rig with the same course and opening values reloads the package at startConference
    // and gets identical runs.
    Rig second(kSeminarStudent, "lect", base);
    second.chat->startConference();
    EXPECT_EQ(second.chat->transcript().runs(), before);
    EXPECT_EQ(second.shown(), "Ann: caf\xC3\xA9 {}\\ \xF0\x9F\x98\x80\nBobby: hi\n");

    // Once the portal has the chat log, the leave neither saves nor uploads another.
    {
        KVRTempDir again;
        Rig rig(kSeminarLecturer, "me", again.str() + "/");
        int uploads = 0;
        rig.make(again.str() + "/", [&](const std::string&, const std::string&) { return ++uploads, true; });
        rig.chat->startConference();
        rig.chat->sendInputText("x");
        // Once the portal log has been told that a chat log was sent, the leave neither writes
        // TXT.rtf nor calls the upload callback.
        rig.portalLog->sendChatLog("chat.rtf");
        EXPECT_TRUE(rig.chat->uploadChatLog());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(again.path()))
            EXPECT_NE(entry.path().filename(), KVRChatLogFile::kRtfName);
        EXPECT_EQ(uploads, 0);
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
    // save creates the package directory with its TXT.rtf, and a second save replaces the content
    // as a whole.
    ASSERT_TRUE(KVRChatLogFile::save(package, good));
    EXPECT_EQ(*KVRChatLogFile::load(package), good);
    ASSERT_TRUE(KVRChatLogFile::save(package, "{\\rtf1 again}"));  // replaced whole
    EXPECT_EQ(*KVRChatLogFile::load(package), "{\\rtf1 again}");

    // A symlinked TXT.rtf.
    std::ofstream(folder.str() + "/secret") << "{\\rtf1 secret}";
    // TXT.rtf is replaced by a symlink to a file outside the package. load refuses it, and the
    // next save replaces the link without touching the target.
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
    // A package directory that others can read (mode 0755) is refused for saving, and so is a
    // package that is itself a symlink.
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

// Opening a FIFO for reading blocks until a writer appears. load must reject it, and its reason
// names "not a plain file".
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

// A modified client may send a whole datagram of text: it is cut to the 348 code units a sender's buffer
// holds, never inside a surrogate pair.
TEST(KVRTextChatController, ReceivedTextIsCutToWhatASenderMayType) {
    Rig rig(" /UID:me /ALS:Ann /NTP:0");
    rig.chat->startConference();
    // Builds a payload with empty text, then appends the UTF-16 code units little-endian by hand,
    // so the text can be far longer than the text argument of build allows.
    auto longChat = [](const std::u16string& units) {
        auto payload = *KVRChatPayload::build(0, "x", {}, "");
        for (char16_t u : units) {
            payload.push_back(static_cast<uint8_t>(u & 0xff));
            payload.push_back(static_cast<uint8_t>(u >> 8));
        }
        return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, "bob", payload);
    };
    // 18000 units show as 348 'a's.
    rig.chat->onReceivedTextData(longChat(std::u16string(18000, u'a')), {});
    // 347 letters, then a pair whose second half would be unit 349.
    rig.chat->onReceivedTextData(longChat(std::u16string(347, u'b') + u"\xD83D\xDE00" + u"ccc"), {});
    rig.loop->advance(200ms);
    // Unit 348 would be the first half of the pair, so the cut falls before it: only the 347 'b's
    // show, and "ccc" goes too.
    EXPECT_EQ(rig.shown(), "Bobby: " + std::string(348, 'a') + "\nBobby: " + std::string(347, 'b') + "\n");
}

// The view keeps the latest part of a long lesson; the log keeps every line, is written whole at the
// leave however long it is, and a restart shows its latest lines again, also when the log is far larger
// than any file the client reads at once.
TEST(KVRTextChatController, TheViewIsBoundedAndTheLogLosesNothing) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    const std::string line(300, 'x');
    auto message = [&](int i) { return std::to_string(i) + line; };
    std::string package;
    constexpr int kShown = 2000;  // about 620 KB of text: more than the view keeps
    {
        Rig rig(kSeminarLecturer, "me", base);
        rig.chat->startConference();
        package = *rig.chat->chatLogPackage();
        for (int i = 0; i < kShown; ++i) rig.receive("bob", message(i));
        // One message per 100 ms tick, so 2000 ticks show all of them. The transcript's bytes stay
        // within capacity because the oldest whole lines left the view.
        rig.loop->advance(kShown * 100ms);
        const auto& t = rig.chat->transcript();
        EXPECT_LE(t.bytes(), t.capacity());
        const std::string shown = rig.shown();
        EXPECT_TRUE(shown.ends_with("Bobby: " + message(kShown - 1) + "\n"));
        EXPECT_EQ(shown.find("Bobby: " + message(0) + "\n"), std::string::npos) << "the oldest lines left the view";
        EXPECT_EQ(shown.substr(0, 7), "Bobby: ") << "the view starts at a message";
    }
    // Earlier lessons of the same course went on in this log until it is past what is read at once.
    {
        // Appends records straight into the package's record log until it passes kMaxFileSize by 1
        // MiB. perLine is measured on an unprefixed line, so the longer filler lines overshoot
        // that amount.
        KVRChatLog log(package);
        KVRTextStyle style;
        const size_t perLine = KVRChatLog::encode({message(0) + "\n", style}).size();
        for (size_t i = 0; i * perLine < KVRChatLogFile::kMaxFileSize + 1024 * 1024; ++i)
            ASSERT_TRUE(log.append({"filler " + message(static_cast<int>(i)) + "\n", style}));
        // The last record pair, a name and a line, must show after the restart even though the log
        // is past the read limit.
        ASSERT_TRUE(log.append({"Bobby: ", style}));
        ASSERT_TRUE(log.append({"last before the restart\n", style}));
    }
    // The reload must succeed and stay within the view's capacity.
    Rig again(kSeminarLecturer, "me", base);
    again.chat->startConference();
    const std::string reloaded = again.shown();
    EXPECT_NE(reloaded.find("last before the restart"), std::string::npos);
    EXPECT_LE(again.chat->transcript().bytes(), again.chat->transcript().capacity());
    again.chat->sendInputText("after the restart");
    ASSERT_TRUE(again.chat->uploadChatLog());
    // The written log is larger than the read limit and holds the first line and the last.
    const auto rtf = std::filesystem::path(package) / KVRChatLogFile::kRtfName;
    // TXT.rtf is rebuilt from the whole record log, so it exceeds the read limit.
    EXPECT_GT(std::filesystem::file_size(rtf), KVRChatLogFile::kMaxFileSize);
    const std::string written = readFile(rtf);
    EXPECT_NE(written.find(message(0) + "\\par"), std::string::npos);
    EXPECT_NE(written.find("after the restart\\par"), std::string::npos);
    EXPECT_LT(written.find(message(0) + "\\par"), written.find("last before the restart"));
}

// With a capacity of 100, each name-and-message pair pushes out the oldest whole lines. Each
// removal reaches the listener as a replace, not an append.
TEST(KVRChatTranscript, LetsTheOldestWholeLinesGoPastItsCapacity) {
    KVRChatTranscript t(100);
    int replaced = 0, appended = 0;
    t.setListener({[&](const KVRTextRun&) { ++appended; }, [&] { ++replaced; }});
    KVRTextStyle name, text;
    name.bold = true;
    for (int i = 0; i < 20; ++i) {
        t.append({"n" + std::to_string(i) + ": ", name});
        t.append({"message " + std::to_string(i) + "\n", text});
        EXPECT_LE(t.bytes(), 100u);
    }
    EXPECT_GT(replaced, 0);
    // The kept text starts at a name run, never in the middle of a line.
    EXPECT_EQ(t.plainText().substr(0, 1), "n");
    EXPECT_NE(t.plainText().find("n19: message 19\n"), std::string::npos);
    // One style for everything merges into one run; it is cut at a line's end all the same.
    KVRChatTranscript one(100);
    // Thirty lines in one style merge into a single run. It is still trimmed at a newline, so it
    // starts with "line ", and bytes equals the plain text size.
    for (int i = 0; i < 30; ++i) one.append({"line " + std::to_string(i) + "\n", text});
    ASSERT_EQ(one.runs().size(), 1u);
    EXPECT_LE(one.bytes(), 100u);
    EXPECT_EQ(one.plainText().substr(0, 5), "line ");
    EXPECT_EQ(one.bytes(), one.plainText().size());
}

// Records written by anyone may be damaged: a line that does not read is skipped, nothing more.
TEST(KVRChatLog, RecordsRoundTripAndDamagedLinesAreSkipped) {
    // The text and the font name carry a tab, newline and backslash, so encode has to escape them
    // to keep one record per line.
    KVRTextRun run{"tab\there\nback\\slash \xF0\x9F\x98\x80\n", {}};
    run.style.fontFamily = "Odd\\Font\t";
    run.style.bold = run.style.strike = true;
    run.style.color = {1, 2, 3};
    run.style.fontSizeHalfPoints = 30;
    const std::string line = KVRChatLog::encode(run);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(KVRChatLog::decode(line), run);
    // The bad records are: an empty line; a line with no tab before the text; a field of 16, 256
    // or -1; empty text; an unknown escape; and a trailing backslash.
    for (const char* bad : {"", "24 0 0 0 0", "24 0 0 0 0 f", "24 16 0 0 0 \tx", "24 0 0 256 0 \tx", "-1 0 0 0 0 \tx",
                            "24 0 0 0 0 \t", "24 0 0 0 0 \tbad\\q", "24 0 0 0 0 \tend\\"})
        EXPECT_FALSE(KVRChatLog::decode(bad)) << bad;
    // A record cut short and the next one written after it; a cut record closed as the reload does.
    EXPECT_FALSE(KVRChatLog::decode("24 0 0 0 0 \tcut24 0 0 0 0 \tnext\n"));
    // Each prefix of a real record, closed with a tab and newline the way a reload closes a cut
    // record, must be rejected rather than read as a shorter run.
    for (size_t cut = 0; cut < line.size() - 1; ++cut)
        EXPECT_FALSE(KVRChatLog::decode(line.substr(0, cut) + "\t\n")) << cut;
}

namespace {
// Same derivation as the package name in the restart test: the folder, "ck", "chat", the opening
// seconds and ".rtf".
std::string packageIn(const std::string& base) {
    const auto opening = KVRGlobalData::stringDateToNSDate("2026-12-12 09:00:00")->time_since_epoch();
    return base + "ckchat" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(opening).count()) + ".rtf";
}
}  // namespace

TEST(KVRTextChatController, TheLogFollowsEveryLineAndSurvivesAKill) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    // The child writes one byte once its lines are shown and echoed, so the parent kills it only
    // after that point.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The client shows lines, then waits to be killed without any close or save.
        Rig rig(kSeminarLecturer, "me", base);
        rig.chat->startConference();
        rig.receive("bob", "one", {255, 0, 0});
        rig.loop->advance(100ms);
        rig.chat->sendInputText("two");
        rig.receive("bob", "three", {255, 0, 0});
        rig.receive("carl", "four", {0, 128, 0});
        rig.loop->advance(200ms);
        const char done = 1;
        if (::write(ready[1], &done, 1) != 1) std::_Exit(3);
        // The child pauses until it is killed, so no destructor, close or save ever runs in it.
        for (;;) ::pause();
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The child must have ended by the signal, not by _Exit(3) after a failed write.
    ASSERT_TRUE(WIFSIGNALED(status));
    // A power loss as well, in the middle of a record that was being written.
    std::ofstream(packageIn(base) + "/" + KVRChatLogFile::kRecordsName, std::ios::app) << "24 0 0 0 0 \tcu";

    Rig later(kSeminarLecturer, "me", base);
    later.chat->startConference();
    // All four lines come back from the records written as they were shown, and the half record is
    // skipped. "carl" is not a room user, so it shows as itself.
    EXPECT_EQ(later.shown(), "Bobby: one\nAnn: two\nBobby: three\ncarl: four\n");
    EXPECT_EQ(later.chat->transcript().runs()[1].style.color, (KVRTextColor{255, 0, 0}));
    // The reloaded log goes on where it left off, and the file written from it has every line.
    later.receive("bob", "five", {255, 0, 0});
    later.loop->advance(100ms);
    // Saves into the same package, then parses TXT.rtf to check that the log holds the lines from
    // before the kill and the line after the reload.
    ASSERT_TRUE(later.chat->saveChatContentToFile(packageIn(base)));
    const auto text = KVRChatLogFile::load(packageIn(base));
    ASSERT_TRUE(text);
    const auto runs = KVRRtfReader::read(*text);
    ASSERT_TRUE(runs);
    KVRChatTranscript reread;
    reread.replace(*runs);
    EXPECT_EQ(reread.plainText(), "Bobby: one\nAnn: two\nBobby: three\ncarl: four\nBobby: five\n");
}

TEST(KVRTextChatController, ALogCutAnywhereReadsAsTheLinesBeforeTheCut) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    // A student Rig can still save its content to a named package when asked directly.
    Rig rig(kSeminarStudent, "lect", base);
    rig.chat->startConference();
    rig.receive("bob", "caf\xC3\xA9 {x}", {255, 0, 0});
    rig.receive("bob", "second", {255, 0, 0});
    rig.loop->advance(200ms);
    ASSERT_TRUE(rig.chat->saveChatContentToFile(packageIn(base)));
    const std::string whole = *KVRChatLogFile::load(packageIn(base));
    const std::string full = rig.shown();
    // A file cut short on its way (a copy, a transfer): every prefix reads, as a prefix of the transcript.
    for (size_t cut = whole.find("\\pard"); cut <= whole.size(); ++cut) {
        const auto runs = KVRRtfReader::read(std::string_view(whole).substr(0, cut));
        ASSERT_TRUE(runs) << cut;
        KVRChatTranscript t;
        t.replace(*runs);
        ASSERT_EQ(full.compare(0, t.plainText().size(), t.plainText()), 0)
            << cut << ": [" << t.plainText() << "] " << t.plainText().size() << " of [" << full << "]";
    }
}

TEST(KVRTextChatController, TheOwnersLeaveUploadsTheLogToTheCoursesOnDemandFolder) {
    KVRTempDir folder;
    const std::string base = folder.str() + "/";
    const auto now = std::chrono::system_clock::now();
    // Formats a local time in the same layout as the /ROT and /RCT launch values.
    auto text = [](std::chrono::system_clock::time_point t) {
        const std::time_t tt = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(out);
    };
    struct Case {
        const char* what;
        std::string launch;
        bool lecturer;
        bool uploads;
    };
    // lecture spans the present hour, from one hour ago to one hour ahead; later starts an hour
    // ahead.
    const std::string lecture =
        " /ROT:" + text(now - std::chrono::hours(1)) + " /RCT:" + text(now + std::chrono::hours(1));
    const std::string later =
        " /ROT:" + text(now + std::chrono::hours(1)) + " /RCT:" + text(now + std::chrono::hours(2));
    // Only the first case uploads. The others differ from it in the window, in /NTP with a
    // non-owner Rig, or in /MST.
    const Case cases[] = {
        {"owner in lecture time", " /UID:me /ALS:Ann /NTP:1 /MST:9 /CIK:ck" + lecture, true, true},
        {"before the lecture: saved only", " /UID:me /ALS:Ann /NTP:1 /MST:9 /CIK:ck" + later, true, false},
        {"not the owner", " /UID:me /ALS:Ann /NTP:0 /MST:9 /CIK:ck" + lecture, false, false},
        {"conference room", " /UID:me /ALS:Ann /NTP:1 /MST:1 /CIK:ck" + lecture, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KVRTempDir own;
        Rig rig(c.launch, c.lecturer ? "me" : "lect", own.str() + "/");
        std::vector<std::pair<std::string, std::string>> uploads;
        auto room = rig.room->roomState();
        // Gives the room a conference time built from its config, so the lecture window is judged
        // against the clock.
        room.time = std::make_shared<KVRConferenceTime>(room.config, nullptr);
        // The controller is rebuilt with a null send callback. Options are listed in order: 100 ms
        // and 500, which match the tick and queue limit the other tests show, then the folder and
        // an upload callback that records the file and the destination.
        rig.chat = std::make_unique<KVRTextChatController>(
            rig.loop, room, rig.portalLog, nullptr,
            KVRTextChatController::Options{100ms, 500, own.str() + "/",
                                           [&](const std::string& f, const std::string& d) {
                                               uploads.emplace_back(f, d);
                                               return true;
                                           }});
        rig.chat->startConference();
        rig.receive("bob", "hi");
        rig.loop->advance(100ms);
        // false: the upload runs, and its end continues the leave.
        EXPECT_EQ(rig.chat->uploadChatLog(), !c.uploads);
        ASSERT_EQ(uploads.size(), c.uploads ? 1u : 0u);
        if (!c.uploads) continue;
        const auto package = *rig.chat->chatLogPackage();
        // The upload sends the package's TXT.rtf, to "ondemand/", the course key and the package's
        // own name.
        EXPECT_EQ(uploads[0].first, package + "/TXT.rtf");
        EXPECT_EQ(uploads[0].second, "ondemand/ck/" + std::filesystem::path(package).filename().string());
        EXPECT_TRUE(std::filesystem::exists(uploads[0].first));
    }
}
