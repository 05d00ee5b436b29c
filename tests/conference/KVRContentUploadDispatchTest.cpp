/*
 * Drives the conference event handler's upload entry points end to end against small fakes. A
 * transfer records each source and reports it started, a converter turns any document into one
 * page, and the views and panels log each callback as a string. Rig wires one handler to a manual
 * run loop and installs an uploader factory, so the uploader controller exists only once the
 * handler asks for it. Each test starts a job, calls finish to advance the loop and answer every
 * transfer, then compares the logged strings with the expected order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "KVRDispatchTestSupport.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "room/KVRContentUploadResultDelegate.h"
#include "support/KVRTempDir.h"
#include "tools/KVRContentUploaderController.h"
#include "video/KVRScreenCaptureDelegate.h"

using namespace kvrtest;
using namespace std::chrono_literals;
using Kind = KVRContentUploaderController::Kind;

namespace {
// Records the source path of every upload request and reports the start as accepted; completion
// comes separately, when Rig::finish calls the uploader's success or failure hook.
struct Transfer : KVRFileUploader {
    std::vector<std::string> sources;
    void setServer(const std::string&, int64_t) override {}
    bool upload(const std::string& source, const std::string&) override {
        sources.push_back(source);
        return true;
    }
};
// Conversion stub: every document yields exactly one page, its own source path, so a converted
// document always reaches the views with a page count of 1.
struct Pages : KVRDocumentConverting {
    std::vector<std::string> convert(const std::string& source, const std::string&) override { return {source}; }
};
// Logs the window operations the handler performs around an upload: moving is switched off,
// switched back on, and then the matching close is continued.
struct MainView : FakeMainView {
    std::vector<std::string> calls;
    void AppCloseFromChat() override { calls.push_back("close from chat"); }
    void AppCloseFromShareDocFiles() override { calls.push_back("close from shared files"); }
    void enableMoveWindow(bool enable) override { calls.push_back(enable ? "move on" : "move off"); }
};
// Formats each result as one string so a whole sequence of callbacks compares in one EXPECT_EQ.
// Documents log their source and page count; other kinds log the numeric kind, source, file count
// and ok or failed.
struct Views : KVRContentUploadResultDelegate {
    std::vector<std::string> calls;
    void documentUploaded(const std::string& source, const std::vector<std::string>& pages) override {
        calls.push_back("document " + source + " " + std::to_string(pages.size()));
    }
    void contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>& files,
                         bool result) override {
        calls.push_back(std::to_string(kind) + " " + source + " " + std::to_string(files.size()) +
                        (result ? " ok" : " failed"));
    }
};

// Collects every share outcome in arrival order.
struct PollPanel : KVREnqueteViewDelegate {
    std::vector<KVRContentShareResult> got;
    void shareCompleted(KVRContentShareResult result) override { got.push_back(result); }
};

// The capture windows as the dispatcher drives them: the dialog answers `method`, and the selection
// reports `picture` at once.
struct CaptureWindows : KVRScreenCaptureDelegate {
    // Must be set before the handler drives the windows, because photographForSelection calls back
    // into it synchronously, with no loop turn in between.
    KVRConferenceEventHandler* dispatcher = nullptr;
    // Empty stands for a cancelled dialog; the cases use 0 and 1 as the two methods.
    std::optional<int64_t> method;
    // Empty means no file was written, so capturedScreen receives nullopt.
    std::optional<std::string> picture;
    std::vector<std::string> calls;
    std::optional<int64_t> chooseCaptureMethod() override {
        calls.push_back("dialog");
        return method;
    }
    void photographForSelection() override {
        calls.push_back("photograph");
        dispatcher->capturedScreen(picture);
    }
    void closeCaptureWindow() override { calls.push_back("close"); }
};
// Always reports a recording, which keeps the handler from turning window moving off during a
// capture upload.
struct Recorder : KVRScreenRecorderDelegate {
    bool isRecording() override { return true; }
};

// Everything one test needs, built in declaration order: the temp dir and loop first, then the
// room, then the handler that shares the loop and the room state.
struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    Room room;
    // The handler gets a fake control and a null last argument; its work is posted to the manual
    // loop, so nothing progresses until the test runs the loop.
    std::shared_ptr<KVRConferenceEventHandler> d =
        std::make_shared<KVRConferenceEventHandler>(loop, std::make_shared<FakeControl>(), room.roomState(), nullptr);
    std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
    // Stays empty until the handler calls the factory; ScreenCaptureWithoutWindowsDoesNothing
    // relies on that to show no upload was attempted.
    std::shared_ptr<KVRContentUploaderController> uploader;
    MainView view;
    Views views;
    // Path of a small RTF file in the temp dir, reused as the source of every upload.
    std::string chat;

    Rig() {
        chat = (dir.path() / "chat.rtf").string();
        std::ofstream(chat) << "{\\rtf1}";
        d->setDelegateMainView(&view);
        d->setContentUploadResultDelegate(&views);
        // Whenever the handler calls this factory, it builds a controller that writes into the
        // temp dir and uses the recording transfer. It keeps the controller in uploader so finish
        // can answer its transfers.
        d->setContentUploaderFactory([this] {
            KVRContentUploaderController::Options o;
            o.tempFolder = dir.str() + "/";
            uploader = KVRContentUploaderController::make(
                loop, [this](std::weak_ptr<KVRFileTransferDelegate>) { return transfer; }, std::make_shared<Pages>(),
                nullptr, o);
            return uploader;
        });
    }
    // Runs whatever the loop has due within 500 ms, then answers transfers one at a time until the
    // uploader is idle. With ok, each answer marks the last recorded source as done; otherwise
    // each answer is a failure. A job with several files therefore gets one answer per file.
    void finish(bool ok) {
        loop->advance(500ms);
        while (uploader->isWorking()) {
            if (ok)
                uploader->onFileTransferSuccessed(transfer->sources.back(), "");
            else
                uploader->onFileTransferFailed(0);
        }
    }
};
}  // namespace

TEST(KVRContentUploadDispatch, CloseTimeUploadsContinueTheCloseWhateverTheOutcome) {
    Rig rig;
    ASSERT_TRUE(rig.d->uploadContentFileWithTypeEx(Kind::ChatLog, rig.chat, "chatlog\\c_u7.rtf"));
    // Refused while the job runs: the caller gets false at once and goes on with its close itself.
    EXPECT_FALSE(rig.d->uploadContentFilesWithTypeEx(Kind::SharedFiles, {rig.chat}, "shared"));
    // Only the first job ran, so exactly one close follows it: moving goes off, comes back on, and
    // then the chat close continues.
    rig.finish(true);
    EXPECT_EQ(rig.view.calls, (std::vector<std::string>{"move off", "move on", "close from chat"}));

    rig.view.calls.clear();
    // With the earlier job finished, the same request is now accepted, and its failure still ends
    // in the shared-files close.
    ASSERT_TRUE(rig.d->uploadContentFilesWithTypeEx(Kind::SharedFiles, {rig.chat}, "shared"));
    rig.finish(false);
    EXPECT_EQ(rig.view.calls, (std::vector<std::string>{"move off", "move on", "close from shared files"}));
}

TEST(KVRContentUploadDispatch, BoardKindsReachTheViewsWithTheirFiles) {
    Rig rig;
    // An untyped file upload is reported as a converted document, with the one page the Pages stub
    // produces.
    ASSERT_TRUE(rig.d->uploadContentFile(rig.chat));
    rig.finish(true);
    ASSERT_TRUE(rig.d->uploadContentFileWithType(Kind::ScreenCapturePage, rig.chat));
    rig.finish(true);
    // Poll pages report kind 5; on failure the view gets an empty file list, so the logged count
    // is 0.
    ASSERT_TRUE(rig.d->uploadContentFileWithType(Kind::PollPages, rig.chat));
    rig.finish(false);
    EXPECT_EQ(rig.views.calls, (std::vector<std::string>{"document " + rig.chat + " 1", "1 " + rig.chat + " 1 ok",
                                                         "5 " + rig.chat + " 0 failed"}));
}

TEST(KVRContentUploadDispatch, PollPagesAreUploadedAndThePanelHearsTheOutcome) {
    Rig rig;
    PollPanel panel;
    rig.d->setDelegateEnqueteView(&panel);
    // The share only schedules the job, so the panel hears nothing until finish runs the loop.
    rig.d->shareEnqueteContent(rig.chat, "Page 001");
    EXPECT_TRUE(panel.got.empty());
    rig.finish(true);
    rig.d->shareEnqueteContent(rig.chat, "Page 001");
    rig.finish(false);
    // A page asked for while a job runs fails at once (on the next turn), so the panel never waits.
    ASSERT_TRUE(rig.d->uploadContentFile(rig.chat));
    // Refused because the uploadContentFile job started just above is still working; the failure
    // is posted to the loop, hence runPending before checking.
    rig.d->shareEnqueteContent(rig.chat, "Page 001");
    rig.loop->runPending();
    using R = KVRContentShareResult;
    EXPECT_EQ(panel.got, (std::vector<R>{R::Uploaded, R::Failed, R::Failed}));
    // Two transfers only: the refused page never reached the transfer.
    EXPECT_EQ(rig.transfer->sources.size(), 2u);
    // The refused page reaches only the panel, as its third Failed, and produces no view callback.
    EXPECT_EQ(rig.views.calls, (std::vector<std::string>{"5 " + rig.chat + " 1 ok", "5 " + rig.chat + " 0 failed"}));
}

TEST(KVRContentUploadDispatch, ScreenCaptureUploadsByTheChosenMethod) {
    // Each case holds the dialog's answer, whether a picture file exists, whether a recording
    // runs, the expected window calls and the kind expected to be uploaded, or none.
    struct Case {
        const char* what;
        std::optional<int64_t> method;
        bool written;
        bool recording;
        std::vector<std::string> windows;
        std::optional<int64_t> uploadedKind;
    };
    // The full capture sequence: the dialog is asked, the selection is photographed, then the
    // capture window closes.
    const std::vector<std::string> wholeFlow{"dialog", "photograph", "close"};
    // Method 0 pastes into the current page and method 1 makes a new page; cancelling stops after
    // the dialog, and a missing file runs the whole flow but starts no upload.
    const Case cases[] = {
        {"into the current page", 0, true, false, wholeFlow, Kind::ScreenCapturePaste},
        {"as a new content", 1, true, false, wholeFlow, Kind::ScreenCapturePage},
        {"while recording the window stays movable", 1, true, true, wholeFlow, Kind::ScreenCapturePage},
        {"the dialog cancelled: no photograph", std::nullopt, true, false, {"dialog"}, std::nullopt},
        {"no file written: nothing uploaded", 1, false, false, wholeFlow, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        CaptureWindows windows;
        // A fresh rig per case, so no uploader or log carries over; recorder and windows are
        // declared earlier and are destroyed after the handler that points at them.
        Rig rig;
        if (c.recording) rig.d->setScreenRecorder(&recorder);
        windows.dispatcher = rig.d.get();
        windows.method = c.method;
        if (c.written) windows.picture = rig.chat;
        rig.d->setScreenCaptureDelegate(&windows);
        rig.d->captureScreenToBoard();
        EXPECT_EQ(windows.calls, c.windows);
        // An upload must be running exactly when a kind is expected; rig.uploader is tested first
        // because a case with no upload may never have created it.
        ASSERT_EQ(rig.uploader && rig.uploader->isWorking(), c.uploadedKind.has_value());
        if (!c.uploadedKind) {
            EXPECT_TRUE(rig.views.calls.empty());
            continue;
        }
        // The handler keeps the method the dialog returned.
        EXPECT_EQ(rig.d->captureScreenMethod(), *c.method);
        // Moving is turned off for the upload unless a recorder reports recording, in which case
        // the window is not touched at all.
        EXPECT_EQ(rig.view.calls, c.recording ? std::vector<std::string>{} : std::vector<std::string>{"move off"});
        rig.finish(true);
        EXPECT_EQ(rig.views.calls,
                  (std::vector<std::string>{std::to_string(*c.uploadedKind) + " " + rig.chat + " 1 ok"}));
    }
}

// Without a capture delegate neither entry point starts anything, so the uploader factory never
// runs.
TEST(KVRContentUploadDispatch, ScreenCaptureWithoutWindowsDoesNothing) {
    Rig rig;
    rig.d->captureScreenToBoard();
    rig.d->capturedScreen(std::nullopt);
    EXPECT_FALSE(rig.uploader);
}

TEST(KVRContentUploadDispatch, WebPagePhotographReturnsToBoardModeAndUploadsAsWebpage) {
    Rig rig;
    useConfig(" /UID:own");
    rig.room.rooms->setSelectedRoomInfo(roomRecord("12", "own", "9"));
    // Web mode with a flag above the mode's four bits: only the mode goes back to the board's.
    rig.room.state->setConfMode(0x21);
    ASSERT_TRUE(rig.d->shareWebPageContent("Tall page", rig.chat));
    // 0x21 becomes 0x20: the bits above the low four are kept, and the mode in the low four is
    // replaced by the board's, zero here.
    EXPECT_EQ(rig.room.state->getConfMode(), 0x20);
    // The title is kept after the call.
    EXPECT_EQ(rig.d->sharedWebPageTitle(), "Tall page");
    // A second one while the first uploads is refused; the first goes on.
    EXPECT_FALSE(rig.d->shareWebPageContent("Other", rig.chat));
    rig.finish(true);
    // The snapshot is reported under the web page kind with its one file.
    EXPECT_EQ(rig.views.calls,
              (std::vector<std::string>{std::to_string(Kind::WebPageSnapshot) + " " + rig.chat + " 1 ok"}));
}

TEST(KVRContentUploadDispatch, ALibraryDocumentGoesOnTheBoardLikeALocalOne) {
    Rig rig;
    // Without windows of the front end the open menu's choices are dropped.
    rig.d->openServerContent();
    // With only the two calls below, local + 10 * library is 11 only if each opener ran once and
    // the call made before setContentOpeners reached neither.
    int local = 0, library = 0;
    rig.d->setContentOpeners([&] { ++local; }, [&] { ++library; });
    rig.d->openLocalContent();
    rig.d->openServerContent();
    EXPECT_EQ(local + 10 * library, 11);

    const std::string notes = (rig.dir.path() / "notes.txt").string();
    std::ofstream(notes) << "text";
    EXPECT_FALSE(rig.d->selectedServerContentFile(notes));  // not a kind the board shows
    EXPECT_TRUE(rig.transfer->sources.empty());
    // A PDF is accepted and, once finished, gets the same one-page document callback as a local
    // upload.
    const std::string pdf = (rig.dir.path() / "report_final.pdf").string();
    std::ofstream(pdf) << "%PDF";
    ASSERT_TRUE(rig.d->selectedServerContentFile(pdf));
    rig.finish(true);
    EXPECT_EQ(rig.views.calls, std::vector<std::string>{"document " + pdf + " 1"});
}
