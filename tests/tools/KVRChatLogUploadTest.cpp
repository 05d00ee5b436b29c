// The seminar room owner's leave uploads the chat log to the course's on-demand folder of the development
// server's log upload server, through the dispatcher, the content uploader and the file transfer.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "KVRDispatchTestSupport.h"
#include "app/KVRConferenceTime.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "relay/KVRRelayPacket.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRChatTranscript.h"
#include "tools/KVRContentUploaderController.h"
#include "tools/KVRFileTransfer.h"
#include "tools/KVRRtfReader.h"
#include "tools/KVRTextChatController.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Formats an instant in local time as YYYY-MM-DD HH:MM:SS for the /ROT and /RCT values; 32 bytes
// hold the 19 characters and the terminator.
std::string localText(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// Ignores every call except the close that comes from chat, which it counts so the test can wait
// for the leave to finish.
struct ClosingView : KVRConferenceMainViewOps {
    int closedFromChat = 0;
    void AppClose() override {}
    void AppCloseEx() override {}
    void criticalError(const std::string&) override {}
    void waringError(const std::string&) override {}
    void startProgressIndicator() override {}
    void stopProgressIndicator() override {}
    void AppCloseFromChat() override { ++closedFromChat; }
};
}  // namespace

TEST(KVRChatLogUpload, TheOwnersLogIsFoundOnTheServerAndReadsBack) {
    KVRTempDir dir;
    KVRDevServer server{kvrtest::serverOptionsIn(dir.path() / "data")};
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const auto now = std::chrono::system_clock::now();
    // The open time is an hour back and the close time an hour ahead, so now falls between them.
    kvrtest::useConfig(" /UID:me /ALS:Ann /NTP:1 /MST:9 /CIK:C42 /ROT:" + localText(now - 1h) +
                       " /RCT:" + localText(now + 1h));
    kvrtest::Room room("me");
    room.users->addUser(kvrtest::userRecord("bob", "0", "Bobby"));
    auto state = room.roomState();
    state.time = std::make_shared<KVRConferenceTime>(state.config, nullptr);

    auto loop = std::make_shared<KVRManualRunLoop>();
    auto d =
        std::make_shared<KVRConferenceEventHandler>(loop, std::make_shared<kvrtest::FakeControl>(), state, nullptr);
    ClosingView view;
    d->setDelegateMainView(&view);
    std::shared_ptr<KVRContentUploaderController> uploader;
    // The dispatcher calls this when it needs an uploader. The factory points it at the test
    // server's log port and keeps it alive in `uploader`.
    d->setContentUploaderFactory([&] {
        KVRContentUploaderController::Options o;
        o.logServerHost = "127.0.0.1";
        o.logServerPort = server.ports().log;
        o.tempFolder = dir.str() + "/uploads/";
        uploader = KVRContentUploaderController::make(
            loop,
            [&](std::weak_ptr<KVRFileTransferDelegate> delegate) {
                return std::make_shared<KVRFileTransfer>(loop, "", 0, std::move(delegate));
            },
            nullptr, nullptr, o);
        return uploader;
    });

    KVRTextChatController::Options options;
    options.logFolder = dir.str() + "/chat/";
    fs::create_directories(options.logFolder);
    // The log folder is accessible only to the owner.
    fs::permissions(options.logFolder, fs::perms::owner_all);
    // The chat controller hands its log file and destination to the dispatcher, which uploads it
    // as a chat log.
    options.uploadLog = [d](const std::string& file, const std::string& destination) {
        return d->uploadContentFileWithTypeEx(KVRContentUploaderController::ChatLog, file, destination);
    };
    KVRTextChatController chat(loop, state, nullptr, nullptr, options);
    d->setDelegateChatView(&chat);
    chat.startConference();
    chat.sendInputText("Good morning {all}");
    // Bob's message arrives as a relayed text packet holding UTF-8 "café", so a non-ASCII
    // character must survive the round trip.
    auto payload = KVRChatPayload::build(0, "bob", {0, 0, 255}, "caf\xC3\xA9");
    chat.onReceivedTextData(*KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, "bob", *payload), {});
    // Advancing the manual loop lets the posted work run, so the transcript shows both lines.
    loop->advance(100ms);
    const std::string shown = chat.transcript().plainText();
    ASSERT_EQ(shown, "Ann: Good morning {all}\nBobby: caf\xC3\xA9\n");

    EXPECT_FALSE(d->uploadChatLog()) << "the upload runs and its end continues the leave";
    // The loop is advanced in 50 ms steps until the upload ends and the view's chat-close count
    // rises.
    ASSERT_TRUE(kvrtest::eventually([&] {
        loop->advance(50ms);
        return view.closedFromChat > 0;
    }));
    // C42 is the /CIK value, and the file keeps the package's name under logserver/ondemand.
    const fs::path stored =
        server.dataFolder() / "logserver" / "ondemand" / "C42" / fs::path(*chat.chatLogPackage()).filename();
    ASSERT_TRUE(fs::exists(stored)) << stored;
    // The stored file is parsed as RTF, and its runs are rebuilt into a transcript that must read
    // exactly like the one shown.
    const auto runs = KVRRtfReader::read(kvrtest::readFile(stored));
    ASSERT_TRUE(runs);
    KVRChatTranscript reread;
    reread.replace(*runs);
    EXPECT_EQ(reread.plainText(), shown);
    // The views are detached before they go out of scope.
    d->setDelegateChatView(nullptr);
    d->setDelegateMainView(nullptr);
    server.stop();
}
