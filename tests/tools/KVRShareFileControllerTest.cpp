// The shared folder against the development server: two participants list, upload, fetch and delete.
#include "tools/KVRShareFileController.h"

#include <gtest/gtest.h>

#include <fstream>

#include "KVRDevServer.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;

namespace {
// Collects the failures and the finished download targets for one participant.
struct Heard : KVRShareFileListener {
    std::vector<std::string> failures;
    std::vector<std::string> downloads;
    void shareFileFailed(const std::string& message) override { failures.push_back(message); }
    void shareFileDownloaded(const std::string& target) override { downloads.push_back(target); }
};

// A controller with its own listener. notified counts calls of the callback given to make.
struct Participant {
    std::shared_ptr<KVRShareFileController> files;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    int notified = 0;
};

// One server and run loop shared by any number of participants, each joining the same shared
// folder with its own controller.
struct Rig {
    KVRTempDir data, local;
    KVRDevServer server{[&] {
        KVRDevServerOptions o;
        o.dataFolder = data.str();
        return o;
    }()};
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();

    Rig() {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        EXPECT_TRUE(server.start());
    }
    std::unique_ptr<Participant> join(const std::string& uid) {
        auto p = std::make_unique<Participant>();
        KVRShareFileController::Options o;
        o.host = "127.0.0.1";
        o.port = server.ports().file;
        // Folder 1 is the one that sharedFolder() finds on disk as "999_1".
        o.rootFolder = KVRShareFileController::rootFolderFor(1);
        o.userID = uid;
        // The unique_ptr is moved out on return, but the Participant it points to stays in place,
        // so the raw pointer stays valid while the Participant lives.
        Participant* raw = p.get();
        p->files = KVRShareFileController::make(loop, o, [raw] {
            ++raw->notified;
            return true;
        });
        p->files->setListener(p->heard);
        return p;
    }
    // Pumps the shared loop until this participant's controller stops working.
    bool idle(const Participant& p) {
        return kvrtest::eventually([&] {
            loop->runPending();
            return !p.files->isWorking();
        });
    }
    // Writes the pattern i*31+7 into a local file. The name may hold a subfolder, which must
    // already exist.
    std::string file(const std::string& name, size_t size) {
        auto path = local.path() / name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31 + 7));
        return path.string();
    }
    // Shared files are stored as "<name>.<owner>", for example notes.pdf.u7.
    fs::path sharedFolder() const { return data.path() / "DocFiles" / "SharedFolder" / "999_1"; }
};
}  // namespace

TEST(KVRShareFileController, UploadListFetchAndDeleteBetweenTwoParticipants) {
    Rig rig;
    auto u7 = rig.join("u7");
    auto u9 = rig.join("u9");
    const std::string notes = rig.file("notes.pdf", 70000);

    ASSERT_TRUE(u7->files->uploadFile(notes));
    ASSERT_TRUE(rig.idle(*u7));
    // One notification for the one successful upload.
    EXPECT_EQ(u7->notified, 1);
    ASSERT_EQ(u7->files->fileList().size(), 1u);  // listed again after the upload
    EXPECT_EQ(u7->files->fileList()[0].getFileName(), "notes.pdf");
    EXPECT_EQ(u7->files->fileList()[0].getFileOwnerID(), "u7");
    // The owner is stored after a dot, not as the "_uid" suffix that the content library uses.
    EXPECT_TRUE(fs::exists(rig.sharedFolder() / "notes.pdf.u7"));

    // u9 sees the file only after its own refresh.
    ASSERT_TRUE(u9->files->refresh());
    ASSERT_TRUE(rig.idle(*u9));
    ASSERT_EQ(u9->files->fileList().size(), 1u);
    // The same display name from another participant is refused before anything is sent.
    fs::create_directories(rig.local.path() / "u9");
    // The same display name, now from u9, is refused without a notification; the failure names the
    // file and the clash.
    EXPECT_FALSE(u9->files->uploadFile(rig.file("u9/notes.pdf", 300)));
    ASSERT_EQ(u9->heard->failures.size(), 1u);
    EXPECT_NE(u9->heard->failures[0].find("notes.pdf"), std::string::npos);
    EXPECT_NE(u9->heard->failures[0].find(KVRStrings::text("IDS_SAME_FILE_NAME")), std::string::npos);
    EXPECT_EQ(u9->notified, 0);

    const std::string target = (rig.local.path() / "fetched.pdf").string();
    // Row 0 is u7's notes.pdf; the download writes the given target and reports it once done.
    ASSERT_TRUE(u9->files->downloadFile(0, target));
    ASSERT_TRUE(rig.idle(*u9));
    EXPECT_EQ(u9->heard->downloads, std::vector<std::string>{target});
    EXPECT_EQ(kvrtest::readFile(target), kvrtest::readFile(notes));

    ASSERT_TRUE(u7->files->deleteFile(0));
    ASSERT_TRUE(rig.idle(*u7));
    // The delete raises the count to 2.
    EXPECT_EQ(u7->notified, 2);
    EXPECT_TRUE(u7->files->fileList().empty());
    EXPECT_FALSE(fs::exists(rig.sharedFolder() / "notes.pdf.u7"));

    // u9 still shows the deleted file: fetching it fails with the file's name and leaves nothing behind.
    const std::string gone = (rig.local.path() / "gone.pdf").string();
    // u9's list is stale, so row 0 still exists, and the server answers 404.
    ASSERT_TRUE(u9->files->downloadFile(0, gone));
    ASSERT_TRUE(rig.idle(*u9));
    ASSERT_EQ(u9->heard->failures.size(), 2u);
    EXPECT_NE(u9->heard->failures[1].find(KVRStrings::text("IDS_FAILED_TO_DOWNLOAD")), std::string::npos);
    // The failure joins the localized text, the display name and the HTTP status.
    EXPECT_NE(u9->heard->failures[1].find("notes.pdf: status 404"), std::string::npos) << u9->heard->failures[1];
    // No path containing "gone.pdf" may remain in the local folder, whatever suffix it has.
    for (const auto& e : fs::directory_iterator(rig.local.path()))
        EXPECT_EQ(e.path().string().find("gone.pdf"), std::string::npos) << e.path();
}

TEST(KVRShareFileController, NamesThatAreNoPlainComponentAreRefusedLocally) {
    Rig rig;
    auto u7 = rig.join("u7");
    // A backslash, a line break or a tab each stops a name from being one plain component. Each is
    // refused at once with no work started.
    for (const std::string name : {"a\\b.txt", "line\nbreak.txt", "tab\there.txt"}) {
        SCOPED_TRACE(name);
        const size_t before = u7->heard->failures.size();
        EXPECT_FALSE(u7->files->uploadFile(rig.file(name, 300)));
        ASSERT_EQ(u7->heard->failures.size(), before + 1);
        EXPECT_NE(u7->heard->failures.back().find(KVRStrings::text("IDS_FAILED_TO_UPLOAD")), std::string::npos);
        EXPECT_FALSE(u7->files->isWorking());
    }
    // A user identifier that would name another folder is refused as well.
    auto odd = rig.join("..\\x");
    EXPECT_FALSE(odd->files->uploadFile(rig.file("fine.txt", 300)));
    EXPECT_EQ(odd->heard->failures.size(), 1u);
    std::error_code ec;
    // The error_code overload does not throw if the folder was never made. The folder is either
    // absent or empty.
    EXPECT_TRUE(!fs::exists(rig.sharedFolder(), ec) || fs::is_empty(rig.sharedFolder()));
    // No refused upload notified anyone.
    EXPECT_EQ(u7->notified + odd->notified, 0);
}

TEST(KVRShareFileController, DownloadAddressEscapesEverySegment) {
    Rig rig;
    auto u7 = rig.join("u7");
    // %, space, # and ? all have a meaning in a URL.
    ASSERT_TRUE(u7->files->uploadFile(rig.file("50% #1?.txt", 500)));
    ASSERT_TRUE(rig.idle(*u7));
    ASSERT_EQ(u7->files->fileList().size(), 1u);
    // % becomes %25, space %20, # %23 and ? %3F; the ".u7" owner suffix and the path segments stay
    // as they are.
    EXPECT_EQ(u7->files->downloadUrl(0), "http://127.0.0.1:" + std::to_string(rig.server.ports().file) +
                                             "/DocFiles/SharedFolder/999_1/50%25%20%231%3F.txt.u7");
    const std::string target = (rig.local.path() / "copy.txt").string();
    // The escaped address fetches the original bytes.
    ASSERT_TRUE(u7->files->downloadFile(0, target));
    ASSERT_TRUE(rig.idle(*u7));
    EXPECT_EQ(kvrtest::readFile(target), kvrtest::readFile((rig.local.path() / "50% #1?.txt").string()));
}

// Short files are files too: the listing's size tells them from the server's error pages, which are
// still refused when the size does not match.
TEST(KVRShareFileController, ShortFilesAreFetchedWhole) {
    Rig rig;
    auto u7 = rig.join("u7");
    auto u9 = rig.join("u9");
    // Sizes 0, 12 and 240, each checked against the size the listing reports.
    for (size_t size : {size_t{0}, size_t{12}, size_t{240}}) {
        SCOPED_TRACE(size);
        const std::string name = "short" + std::to_string(size) + ".txt";
        const std::string local = rig.file(name, size);
        ASSERT_TRUE(u7->files->uploadFile(local));
        ASSERT_TRUE(rig.idle(*u7));
        ASSERT_TRUE(u9->files->refresh());
        ASSERT_TRUE(rig.idle(*u9));
        // row starts past the end, so the assertion fails if the name is not listed.
        size_t row = u9->files->fileList().size();
        for (size_t i = 0; i < u9->files->fileList().size(); ++i)
            if (u9->files->fileList()[i].getFileName() == name) row = i;
        ASSERT_LT(row, u9->files->fileList().size());
        const std::string target = (rig.local.path() / ("fetched-" + name)).string();
        ASSERT_TRUE(u9->files->downloadFile(row, target));
        ASSERT_TRUE(rig.idle(*u9));
        ASSERT_EQ(u9->heard->downloads.back(), target);
        EXPECT_EQ(kvrtest::readFile(target), kvrtest::readFile(local));
    }
    EXPECT_TRUE(u9->heard->failures.empty());

    // A short body that does not have the listed size is still no file.
    std::ofstream(rig.sharedFolder() / "short12.txt.u7", std::ios::binary | std::ios::trunc) << "changed";
    const std::string stale = (rig.local.path() / "stale.txt").string();
    size_t row = 0;
    while (u9->files->fileList()[row].getFileName() != "short12.txt") ++row;
    ASSERT_TRUE(u9->files->downloadFile(row, stale));
    ASSERT_TRUE(rig.idle(*u9));
    ASSERT_EQ(u9->heard->failures.size(), 1u);
    // The mismatch is reported as a body of that many bytes being no file, and the target is never
    // written.
    EXPECT_NE(u9->heard->failures[0].find("bytes is no file"), std::string::npos) << u9->heard->failures[0];
    EXPECT_FALSE(fs::exists(stale));
}
