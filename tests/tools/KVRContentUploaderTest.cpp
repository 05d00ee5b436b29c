/*
 * Drives the content uploader controller through recording fakes and a manual run loop, so timing
 * and transfer answers are fully in the test's hands. Rig builds one controller with fixed file
 * and log servers, a temp folder and a room folder, and hands it a factory that always returns the
 * shared transfer recorder. runJob moves the clock past the start delay and then answers the
 * recorded uploads one at a time, in order, as long as the controller is still working. The tests
 * check that only one job runs at a time, which server and folder each kind reaches, how failures
 * are reported, and how byte progress adds up across a job's files.
 */
#include "tools/KVRContentUploaderController.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

using namespace std::chrono_literals;
using Kind = KVRContentUploaderController::Kind;

namespace {
// Records the current host next to each upload, so a test can tell which server every file went
// to; setting accept to false makes upload refuse to start.
struct FakeTransfer : KVRFileUploader {
    std::string host;
    std::vector<std::string> hosts, uploads;
    bool accept = true;
    // Only the host is kept; the port is ignored, so the tests tell the servers apart by host name
    // alone.
    void setServer(const std::string& h, int64_t) override { host = h; }
    bool upload(const std::string& source, const std::string& target) override {
        hosts.push_back(host);
        uploads.push_back(source + " -> " + target);
        return accept;
    }
};

// Writes `pages` page files named from a fixed second, as the document converter does.
struct FakeConverter : KVRDocumentConverting {
    size_t pages = 2;
    // The source path is ignored; with pages 2 and prefix T/ it writes T/100.png and T/101.png,
    // each holding "page", so the files exist on disk when the controller sends them.
    std::vector<std::string> convert(const std::string&, const std::string& prefix) override {
        std::vector<std::string> out;
        for (size_t i = 0; i < pages; ++i) {
            out.push_back(prefix + std::to_string(100 + i) + ".png");
            std::ofstream(out.back()) << "page";
        }
        return out;
    }
};

// showAlert always answers 0 and openFile never picks a file; only notices are kept for checking.
struct FakeAlerts : KVRAlerts {
    std::vector<std::string> notices;
    int showAlert(const std::string&, const std::vector<std::string>&, int) override { return 0; }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& m, const std::string&, int) override { notices.push_back(m); }
};

struct Results : KVRContentUploaderDelegate {
    std::vector<std::string> seen;
    void uploadContentFileResult(const std::string& s, bool r) override {
        seen.push_back("doc " + s + (r ? " ok" : " failed"));
    }
    void uploadContentFileResultWithFileType(int64_t k, const std::string& f, bool r) override {
        seen.push_back(std::to_string(k) + " " + f + (r ? " ok" : " failed"));
    }
};

struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<FakeTransfer> transfer = std::make_shared<FakeTransfer>();
    std::shared_ptr<FakeConverter> converter = std::make_shared<FakeConverter>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<Results> results = std::make_shared<Results>();
    std::shared_ptr<KVRContentUploaderController> up;
    std::string temp;

    Rig() {
        // The trailing slash matters: the converter's prefix is this folder, so page files come
        // out as temp + "100.png".
        temp = dir.str() + "/";
        KVRContentUploaderController::Options o;
        o.fileServerHost = "files";
        o.fileServerPort = 7000;
        o.logServerHost = "logs";
        o.logServerPort = 7100;
        o.tempFolder = temp;
        // Given with forward slashes; the expected upload targets use backslashes, so the
        // controller converts the separators.
        o.serverFolder = "docfiles/sharedata/3/Temp1";
        // The factory ignores the delegate weak_ptr it is offered and returns the shared recorder,
        // so every upload the controller starts lands in transfer->uploads.
        up = KVRContentUploaderController::make(
            loop, [&](std::weak_ptr<KVRFileTransferDelegate>) { return transfer; }, converter, alerts, o);
        up->setDelegate(results);
    }
    // Lets the start delay pass, then answers every upload the fake receives with success.
    void runJob(bool succeed = true) {
        // 500 ms is exactly the start delay; the first test shows that 499 ms is not enough.
        loop->advance(500ms);
        size_t answered = 0;
        // Each answer may start the next upload, so the count can grow while looping; the loop
        // stops once every recorded upload has been answered or the job is over.
        while (answered < transfer->uploads.size() && up->isWorking()) {
            ++answered;
            // A success is answered with the source half of the recorded "source -> target"
            // string, e.g. "T/100.png -> docfiles\\...\\100.png" gives "T/100.png".
            if (succeed)
                up->onFileTransferSuccessed(
                    transfer->uploads[answered - 1].substr(0, transfer->uploads[answered - 1].find(" -> ")), "");
            else
                up->onFileTransferFailed(KVRFileTransfer::Upload);
        }
    }
};
}  // namespace

// A job is accepted right away but runs later; while it is pending, any further upload is refused,
// whatever its kind.
TEST(KVRContentUploader, DocumentPagesGoToTheRoomsFolderOneAfterAnotherAndBusyRefusesMore) {
    Rig rig;
    ASSERT_TRUE(rig.up->upload("/home/u/slides.pdf"));
    EXPECT_FALSE(rig.up->upload("/home/u/other.pdf"));
    EXPECT_FALSE(rig.up->upload(Kind::ChatLog, "/c.rtf", "logs/c.rtf"));
    rig.loop->advance(499ms);
    EXPECT_TRUE(rig.transfer->uploads.empty());  // the window appears before the work starts
    rig.runJob();
    // Pages go in converter order, each to serverFolder with '/' replaced by '\\' plus the page's
    // own file name.
    EXPECT_EQ(rig.transfer->uploads,
              (std::vector<std::string>{rig.temp + "100.png -> docfiles\\sharedata\\3\\Temp1\\100.png",
                                        rig.temp + "101.png -> docfiles\\sharedata\\3\\Temp1\\101.png"}));
    // There is one result for the whole job, naming the source document rather than any page.
    EXPECT_EQ(rig.results->seen, (std::vector<std::string>{"doc /home/u/slides.pdf ok"}));
    // The converted page list is still readable once the job has ended.
    EXPECT_EQ(rig.up->count(), 2u);
    EXPECT_EQ(rig.up->filename(1), rig.temp + "101.png");
    EXPECT_FALSE(rig.up->isWorking());
}

// Kinds are reported by number: PollPages shows up as 5 here.
TEST(KVRContentUploader, FailuresEndTheJobWithAMessageNamingTheFile) {
    Rig rig;
    ASSERT_TRUE(rig.up->upload(Kind::PollPages, "/p/poll.txt"));
    rig.runJob(false);
    EXPECT_EQ(rig.results->seen.back(), "5 /p/poll.txt failed");
    ASSERT_EQ(rig.alerts->notices.size(), 1u);
    // The notice names the page that failed, which is 100.png, the first one.
    EXPECT_NE(rig.alerts->notices[0].find("100.png"), std::string::npos);

    // The transfer refuses to start; the converter produces nothing: both fail, and the next job may start.
    rig.transfer->accept = false;
    // upload still returns true because the job only starts after the delay; the refusal then ends
    // it as failed.
    ASSERT_TRUE(rig.up->upload("/d.pdf"));
    rig.loop->advance(500ms);
    EXPECT_EQ(rig.results->seen.back(), "doc /d.pdf failed");
    rig.transfer->accept = true;
    // With no pages, the job fails without sending anything.
    rig.converter->pages = 0;
    ASSERT_TRUE(rig.up->upload("/e.pdf"));
    rig.loop->advance(500ms);
    EXPECT_EQ(rig.results->seen.back(), "doc /e.pdf failed");
    // Two uploads: 100.png from the first job and the refused attempt for /d.pdf, which the
    // recorder logs before returning false; /e.pdf added none.
    EXPECT_EQ(rig.transfer->uploads.size(), 2u);
}

TEST(KVRContentUploader, EachKindReachesItsServerAndFolder) {
    Rig rig;
    std::ofstream(rig.dir.path() / "chat.rtf") << "{\\rtf1 hi}";
    const std::string chat = (rig.dir.path() / "chat.rtf").string();

    struct Step {
        std::function<bool()> start;
        std::string host;
        std::string upload;  // the last upload's target
        std::string result;
    };
    // Chat logs are copied into temp + "_temp/" under the target's last name component, and the
    // copy is what gets sent.
    const std::string copy = rig.temp + "_temp/c_u7.rtf";
    // Log-server kinds (chat log 4, recording info 7, shared files 8) go to "logs"; documents and
    // screen capture pages are converted into pages and go to "files".
    const Step steps[] = {
        {[&] { return rig.up->upload(Kind::ChatLog, chat, "chatlog/2026/c_u7.rtf"); }, "logs",
         copy + " -> chatlog\\2026\\c_u7.rtf", "4 " + copy + " ok"},
        {[&] { return rig.up->upload("/s.pdf"); }, "files",
         rig.temp + "101.png -> docfiles\\sharedata\\3\\Temp1\\101.png", "doc /s.pdf ok"},
        {[&] { return rig.up->upload(Kind::RecordingInfo, chat, "vod\\info_u7.txt"); }, "logs",
         rig.temp + "_temp/info_u7.txt -> vod\\info_u7.txt", "7 " + chat + " ok"},
        {[&] {
             // Each shared file goes to the folder under its own name; the result names the first
             // file and the last upload is the second.
             return rig.up->upload(Kind::SharedFiles, std::vector<std::string>{"/a/x.bin", "/a/y.bin"}, "shared/9");
         },
         "logs", "/a/y.bin -> shared\\9\\y.bin", "8 /a/x.bin ok"},
        {[&] { return rig.up->upload(Kind::ScreenCapturePage, "/cap.png"); }, "files",
         rig.temp + "101.png -> docfiles\\sharedata\\3\\Temp1\\101.png", "1 /cap.png ok"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.result);
        ASSERT_TRUE(s.start());
        rig.runJob();
        EXPECT_EQ(rig.transfer->hosts.back(), s.host);
        EXPECT_EQ(rig.transfer->uploads.back(), s.upload);
        EXPECT_EQ(rig.results->seen.back(), s.result);
    }
    // The copy keeps the source's bytes unchanged.
    EXPECT_EQ(kvrtest::readFile(copy), "{\\rtf1 hi}");
    // A kind that needs a destination is refused without one.
    EXPECT_FALSE(rig.up->upload(Kind::Recording, chat));
    // A kind number the controller does not know is refused at once.
    EXPECT_FALSE(rig.up->upload(42, chat));
}

// The window hears a copied job's bytes (no pages: nothing converts), each file's tenths in between,
// and the end; a refused job tells it nothing, and a report about another file is ignored.
TEST(KVRContentUploader, ProgressCountsTheJobsBytesAcrossItsFiles) {
    // Records each progress call as a string so the whole sequence can be compared at once.
    struct View : KVRContentUploaderProgress {
        std::vector<std::string> seen;
        void uploadStarted(int64_t kind, const std::string& source) override {
            seen.push_back("start " + std::to_string(kind) + " " + source);
        }
        void uploadConverting(int page, int pages) override {
            seen.push_back("page " + std::to_string(page) + "/" + std::to_string(pages));
        }
        void uploadSending(uint64_t sent, uint64_t total) override {
            seen.push_back("bytes " + std::to_string(sent) + "/" + std::to_string(total));
        }
        void uploadEnded(bool result) override { seen.push_back(result ? "end ok" : "end failed"); }
    };
    Rig rig;
    auto view = std::make_shared<View>();
    rig.up->setProgressView(view);
    const std::string a = rig.temp + "a.bin", b = rig.temp + "b.bin";
    std::ofstream(a) << std::string(1000, 'a');
    std::ofstream(b) << std::string(3000, 'b');
    // Total is 1000 + 3000 = 4000 bytes, reported before any file is sent.
    ASSERT_TRUE(rig.up->upload(Kind::SharedFiles, std::vector<std::string>{a, b}, "Share"));
    // Refused while busy, and the view hears nothing of it: only one "start" appears.
    EXPECT_FALSE(rig.up->upload(Kind::SharedFiles, std::vector<std::string>{a}, "Share"));
    rig.loop->advance(500ms);
    // 50% of a's 1000 bytes gives 500/4000.
    rig.up->onFileTransferProgress(a, 50);
    rig.up->onFileTransferProgress(b, 90);  // not the file being sent
    // Finishing a counts all of its 1000 bytes.
    rig.up->onFileTransferSuccessed(a, "");
    // Counts are a's 1000 plus 10% of b's 3000, which gives 1300/4000.
    rig.up->onFileTransferProgress(b, 10);
    // 250% is capped at b's full 3000, giving 4000/4000.
    rig.up->onFileTransferProgress(b, 250);  // out of range: at most the whole file
    rig.up->onFileTransferFailed(KVRFileTransfer::Upload);
    EXPECT_EQ(view->seen, (std::vector<std::string>{"start 8 " + a, "bytes 0/4000", "bytes 500/4000", "bytes 1000/4000",
                                                    "bytes 1300/4000", "bytes 4000/4000", "end failed"}));
}
