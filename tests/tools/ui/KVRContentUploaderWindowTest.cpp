// The uploader's window on the offscreen platform: a document converted by the real converter and uploaded
// to the development server shows its pages, then its bytes, and the window closes at the end.
#include "tools/ui/KVRContentUploaderWindow.h"

#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "KVRDevServer.h"
#include "app/KVRStrings.h"
#include "board/KVRDocumentConverter.h"
#include "board/ui/KVRProgressIndicator.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Passes every call on to the window and notes what the window shows right after it.
struct Tap : KVRContentUploaderProgress {
    // Held by reference, so the window must be constructed before this tap and must outlive it.
    KVRContentUploaderWindow& window;
    // Each entry is a label, then the bar's value and maximum, then whether the window is visible,
    // for example "page bar 1/3 shown".
    std::vector<std::string> seen;
    explicit Tap(KVRContentUploaderWindow& w) : window(w) {}
    void note(const std::string& what) {
        seen.push_back(what + " bar " + std::to_string(window.bar()->value()) + "/" +
                       std::to_string(window.bar()->maximum()) + (window.isVisible() ? " shown" : " hidden"));
    }
    // Each override forwards to the window first and only then notes, so every snapshot shows the
    // window's state after it has handled that call.
    void uploadStarted(int64_t kind, const std::string& source) override {
        window.uploadStarted(kind, source);
        note("start");
    }
    void uploadConverting(int page, int pages) override {
        window.uploadConverting(page, pages);
        note("page");
    }
    void uploadSending(uint64_t sent, uint64_t total) override {
        window.uploadSending(sent, total);
        note("bytes " + std::to_string(sent) + "/" + std::to_string(total));
    }
    void uploadEnded(bool result) override {
        window.uploadEnded(result);
        note(result ? "end ok" : "end failed");
    }
};

// Stays empty until the controller reports, and finish() polls it for that report; the file name
// passed back is ignored.
struct Result : KVRContentUploaderDelegate {
    std::optional<bool> result;
    void uploadContentFileResult(const std::string&, bool r) override { result = r; }
};

// Pages are 300 by 200 points, and the resolution is 72 dpi, so one painter unit is one point.
// newPage runs only between pages, so the file has exactly `pages` pages, each with one black
// rectangle.
std::string writePdf(const fs::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.fillRect(QRectF(50, 50, 200, 100), Qt::black);
    }
    // Ending the painter completes the PDF on disk before its path is handed to the uploader.
    painter.end();
    return path.string();
}

// Member order matters: `data` is built before `server`, whose initialiser reads it; `loop` comes
// before the converter and the window that take it; `window` comes before `tap`, which keeps a
// reference to it.
struct Rig {
    KVRTempDir data, local;
    KVRDevServer server;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<KVRDocumentConverter> converter = std::make_shared<KVRDocumentConverter>(loop);
    KVRContentUploaderWindow window{loop};
    std::shared_ptr<Tap> tap = std::make_shared<Tap>(window);
    std::shared_ptr<Result> result = std::make_shared<Result>();
    std::shared_ptr<KVRContentUploaderController> up;

    static KVRDevServerOptions serverOptions(const KVRTempDir& dir) {
        KVRDevServerOptions o;
        o.dataFolder = dir.str();
        return o;
    }
    // The strings are loaded before any upload so the window's message can be compared with
    // KVRStrings::text. A zero start delay lets the upload begin on the first loop run.
    Rig() : server(serverOptions(data)) {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        EXPECT_TRUE(server.start());
        KVRContentUploaderController::Options o;
        o.fileServerHost = "127.0.0.1";
        o.fileServerPort = server.ports().file;
        o.tempFolder = local.str() + "/";
        o.serverFolder = "docfiles/sharedata/3/Temp1";
        o.startDelay = 0ms;
        up = KVRContentUploaderController::make(
            loop,
            [this](std::weak_ptr<KVRFileTransferDelegate> d) {
                return std::make_shared<KVRFileTransfer>(loop, "", 0, std::move(d));
            },
            converter, nullptr, o);
        // The delegate and the progress view are attached before upload(), so the very first
        // uploadStarted call reaches the tap.
        up->setDelegate(result);
        up->setProgressView(tap);
    }
    // Each attempt moves the manual clock on by 1 ms and runs whatever is due. It succeeds once
    // the delegate has received a result, whether success or failure.
    bool finish() {
        return kvrtest::eventually([&] {
            loop->advance(1ms);
            loop->runPending();
            return result->result.has_value();
        });
    }
};

// Returns the index of the first entry starting with `prefix`, or seen.size() when none does.
// rfind(prefix, 0) == 0 is a starts-with test.
size_t indexOf(const std::vector<std::string>& seen, const std::string& prefix) {
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].rfind(prefix, 0) == 0) return i;
    return seen.size();
}
}  // namespace

TEST(KVRContentUploaderWindow, ShowsPagesThenBytesAndClosesWhenTheDocumentIsUp) {
    Rig rig;
    const std::string pdf = writePdf(rig.local.path() / "lecture.pdf", 3);
    ASSERT_TRUE(rig.up->upload(pdf));
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_EQ(rig.window.objectName(), "ContentUploader");
    // It first says what it is doing, and to which file.
    EXPECT_EQ(rig.window.information().toStdString(), KVRStrings::text("IDS_DOCSHARE_MSG") + " lecture.pdf");
    ASSERT_TRUE(rig.finish());
    EXPECT_TRUE(*rig.result->result);
    const auto& seen = rig.tap->seen;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "start bar -1/0 shown");  // no count yet: the bar turns as busy
    // Every page, counted on the bar, before any byte; the bytes grow to the whole; then the window closes.
    EXPECT_EQ(seen[1], "page bar 1/3 shown");
    EXPECT_EQ(seen[3], "page bar 3/3 shown");
    const size_t firstBytes = indexOf(seen, "bytes ");
    // Index 4 means entries 1 to 3 are the three page notes, with no other note between the start
    // and the bytes.
    EXPECT_EQ(firstBytes, 4u);
    ASSERT_LT(firstBytes, seen.size());
    EXPECT_EQ(seen[firstBytes].substr(0, 8), "bytes 0/");
    EXPECT_EQ(indexOf(seen, "page"), 1u);
    // Every note from the first byte count up to, but not including, the last is a byte note, so
    // no page note comes after sending begins.
    for (size_t i = firstBytes; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].rfind("bytes ", 0), 0u) << seen[i];
    const std::string& lastBytes = seen[seen.size() - 2];
    // While sending, the bar reads on a scale of 1000 rather than in bytes, and it reaches the
    // full 1000 at the last byte report.
    EXPECT_NE(lastBytes.find("bar 1000/1000 shown"), std::string::npos) << lastBytes;
    // Hiding the window leaves the bar at its last value.
    EXPECT_EQ(seen.back(), "end ok bar 1000/1000 hidden");
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.busyMark()->isAnimating());
}

TEST(KVRContentUploaderWindow, ClosesWhenTheServerIsGone) {
    Rig rig;
    const std::string pdf = writePdf(rig.local.path() / "lecture.pdf", 1);
    // The server is stopped before the upload, so the controller's attempt to reach its file port
    // fails.
    rig.server.stop();
    ASSERT_TRUE(rig.up->upload(pdf));
    ASSERT_TRUE(rig.finish());
    EXPECT_FALSE(*rig.result->result);
    EXPECT_EQ(rig.tap->seen.back().substr(0, 10), "end failed");
    EXPECT_FALSE(rig.window.isVisible());
}

TEST(KVRContentUploaderWindow, ByteTexts) {
    const std::pair<uint64_t, const char*> cases[] = {{0, "0 B"},
                                                      {1023, "1023 B"},
                                                      {1024, "1.0 KB"},
                                                      {1536 * 1024, "1.5 MB"},
                                                      {5ull << 40, "5.0 TB"},
                                                      {~0ull, "16777216.0 TB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(KVRContentUploaderWindow::byteText(bytes), text) << bytes;
}
