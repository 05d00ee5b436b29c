/*
 * Runs KVRRecordUpload against a real development server. The rig wires a conference event
 * handler's content uploader to the server's log port on a manual run loop. The chain's hooks
 * upload through that handler, collect VOD log titles and build the ini with KVRODRecordInfoMaker.
 * After a chain starts, runChain steps the loop until isBusy clears. On success the movie and its
 * ini reach the server, one title is sent and the local files go; the tests also cover a refused
 * connection, a movie no ini can be made from, and results that arrive when none is awaited.
 */
#include "record/KVRRecordUpload.h"

#include <gtest/gtest.h>

#include <fstream>

#include "KVRDispatchTestSupport.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRODRecordInfoMaker.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVRContentUploaderController.h"
#include "tools/KVRFileTransfer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The client's upload path whole: dispatcher, content uploader and file transfer against the development
// server's log upload server, on a manual main loop.
struct Rig {
    KVRTempDir dir;
    // The server's data lives under the temporary folder, so onServer can read what arrived.
    KVRDevServer server{kvrtest::serverOptionsIn(dir.path() / "data")};
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    kvrtest::Room room;
    std::shared_ptr<KVRConferenceEventHandler> d = std::make_shared<KVRConferenceEventHandler>(
        loop, std::make_shared<kvrtest::FakeControl>(), room.roomState(), nullptr);
    std::vector<std::string> titles;
    std::unique_ptr<KVRRecordUpload> chain;
    uint16_t logPort = 0;
    std::string mp4, info;

    Rig() {
        std::string error;
        EXPECT_TRUE(server.start(&error)) << error;
        logPort = server.ports().log;
        // Each uploader the factory builds targets the log server on the loopback address and
        // keeps its working copies under uploads/ in the temporary folder; setOptionsProvider
        // gives it the same options later.
        d->setContentUploaderFactory([this] {
            auto options = [this] {
                KVRContentUploaderController::Options o;
                o.logServerHost = "127.0.0.1";
                o.logServerPort = logPort;
                o.tempFolder = dir.str() + "/uploads/";
                return o;
            };
            auto transfer = [this](std::weak_ptr<KVRFileTransferDelegate> delegate) {
                return std::make_shared<KVRFileTransfer>(loop, "", 0, std::move(delegate));
            };
            auto up = KVRContentUploaderController::make(loop, transfer, nullptr, nullptr, options());
            up->setOptionsProvider(options);
            return up;
        });
        KVRRecordUpload::Hooks hooks;
        hooks.upload = [this](int64_t kind, const std::string& file, const std::string& dest) {
            return d->uploadContentFileWithTypeEx(kind, file, dest);
        };
        hooks.sendVODLog = [this](const std::string& title) { titles.push_back(title); };
        hooks.makeInfo = [](const std::string& movie, const std::string& infoFile) {
            return KVRODRecordInfoMaker().make(movie, infoFile);
        };
        // The course key C42 matches the folder that onServer reads on the server.
        chain = std::make_unique<KVRRecordUpload>(loop, nullptr, "C42", hooks);
        // Routes upload results from the handler to the chain; the destructor clears this before
        // the members, chain first, are destroyed.
        d->setRecordingUploadResults(chain.get());
        // The mp4reocrd subfolder is made up front so the movie can be written there.
        fs::create_directories(dir.path() / "tmp" / "mp4reocrd");
        mp4 = (dir.path() / "tmp" / "mp4reocrd" / "C42U7202612363100507.mp4").string();
        info = (dir.path() / "tmp" / "C42U7202612363100507.ini").string();
    }
    ~Rig() {
        d->setRecordingUploadResults(nullptr);
        server.stop();
    }
    // Advances the manual loop 50 ms per try until the chain is idle; false if eventually gives up
    // first.
    bool runChain() {
        return kvrtest::eventually([&] {
            loop->advance(50ms);
            return !chain->isBusy();
        });
    }
    fs::path onServer(const std::string& name) const {
        return server.dataFolder() / "logserver" / "ondemand" / "C42" / name;
    }
};
}  // namespace

TEST(KVRRecordUpload, TheMovieThenItsInformationFileReachTheServerAndTheLocalFilesGo) {
    Rig rig;
    ASSERT_TRUE(kvrtest::writeCapture(rig.mp4, 3, true)) << "no H.264 encoder";
    const auto size = fs::file_size(rig.mp4);
    ASSERT_TRUE(rig.chain->recordFileUpload(rig.mp4, rig.info));
    // A second request while the first chain is still running is refused.
    EXPECT_FALSE(rig.chain->recordFileUpload(rig.mp4, rig.info)) << "one chain at a time";
    ASSERT_TRUE(rig.runChain());

    ASSERT_TRUE(fs::exists(rig.onServer("C42U7202612363100507.mp4")));
    // The copy on the server has the same byte size as the local movie had before upload.
    EXPECT_EQ(fs::file_size(rig.onServer("C42U7202612363100507.mp4")), size);
    EXPECT_EQ(kvrtest::readFile(rig.onServer("C42U7202612363100507.ini")),
              "[VOD_INFO]\r\nWidth=64\r\nHeight=48\r\nVideoFPS=30\r\nPlayTime=00:00:03");
    EXPECT_EQ(rig.titles, std::vector<std::string>{rig.mp4}) << "titled by the movie, not left empty";
    EXPECT_FALSE(fs::exists(rig.mp4));
    EXPECT_FALSE(fs::exists(rig.info));
    // The uploader's temporary copies under uploads/_temp are removed as well.
    EXPECT_TRUE(fs::is_empty(rig.dir.path() / "uploads" / "_temp")) << "the uploader's copies are gone too";
}

TEST(KVRRecordUpload, AFailureAnywhereKeepsTheLocalFilesAndSendsNoEntry) {
    {
        Rig rig;  // the server refuses the connection
        ASSERT_TRUE(kvrtest::writeCapture(rig.mp4, 1, false));
        // Stopping the server after the rig started it makes the connection fail.
        rig.server.stop();
        ASSERT_TRUE(rig.chain->recordFileUpload(rig.mp4, rig.info));
        ASSERT_TRUE(rig.runChain());
        EXPECT_TRUE(fs::exists(rig.mp4));
        EXPECT_FALSE(fs::exists(rig.onServer("C42U7202612363100507.mp4")));
        EXPECT_TRUE(rig.titles.empty());
    }
    {
        Rig rig;  // uploaded, but no information file can be made from it
        // Text in place of a movie uploads, but no information file can be made from it, so no ini
        // reaches the server.
        std::ofstream(rig.mp4) << "not a movie";
        ASSERT_TRUE(rig.chain->recordFileUpload(rig.mp4, rig.info));
        ASSERT_TRUE(rig.runChain());
        EXPECT_TRUE(fs::exists(rig.onServer("C42U7202612363100507.mp4")));
        EXPECT_FALSE(fs::exists(rig.onServer("C42U7202612363100507.ini")));
        EXPECT_TRUE(fs::exists(rig.mp4));
        EXPECT_TRUE(rig.titles.empty());
        // The chain has ended: the next recording's upload may start.
        EXPECT_TRUE(rig.chain->recordFileUpload(rig.mp4, rig.info));
    }
}

TEST(KVRRecordUpload, ResultsNotAwaitedAreIgnored) {
    Rig rig;
    // Results for uploads the chain never started change nothing: no title is sent and it stays
    // idle.
    rig.chain->contentUploaded(KVRContentUploaderController::RecordingInfo, "x.ini", {}, true);
    rig.chain->contentUploaded(KVRContentUploaderController::Recording, "x.mp4", {}, true);
    rig.loop->advance(1s);
    EXPECT_TRUE(rig.titles.empty());
    EXPECT_FALSE(rig.chain->isBusy());
}
