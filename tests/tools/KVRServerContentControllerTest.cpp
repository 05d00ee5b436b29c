// The document library against the development server: browse the tree, change what is one's own,
// fetch a document, and refuse names that are not one plain component.
#include "tools/KVRServerContentController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "KVRDevServer.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;

namespace {
// Records listener callbacks in order, so a test can count the failures and search their text
// after the loop has run.
struct Heard : KVRServerContentListener {
    std::vector<std::string> failures;
    std::vector<std::string> opened;
    void serverContentFailed(const std::string& message) override { failures.push_back(message); }
    void serverContentOpened(const std::string& path) override { opened.push_back(path); }
};

// Makes the parent folders, then fills the file with the pattern i*13+5 cut to a char, so copies
// can be compared byte for byte.
void writeFile(const fs::path& path, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + 5));
}

// One server, one manual run loop and one controller per test. data holds the server's tree and
// local receives fetched documents. Members are built in declaration order, so data exists before
// the server's options read its path.
struct Rig {
    KVRTempDir data, local;
    // The lambda runs at once to build the options in place; [&] captures this, which gives it
    // data.
    KVRDevServer server{[&] {
        KVRDevServerOptions o;
        o.dataFolder = data.str();
        return o;
    }()};
    // The controller is built on this loop, and idle pumps it with runPending.
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<KVRServerContentController> library;

    // uid is the user the controller acts as. On disk a "_uid" suffix marks an item's owner.
    explicit Rig(const std::string& uid = "u7") {
        // Loads the message strings, so failure texts can be matched against KVRStrings::text.
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        // A small tree: a folder and a document of u7, a document of u9.
        fs::create_directories(root() / "Lectures_u7");
        writeFile(root() / "Lectures_u7" / "week1.pdf_u7", 600);
        writeFile(root() / "report_final.pdf_u7", 5000);
        writeFile(root() / "syllabus.png_u9", 900);
        EXPECT_TRUE(server.start());
        KVRServerContentController::Options o;
        o.host = "127.0.0.1";
        o.port = server.ports().file;
        o.httpBase = "http://127.0.0.1:" + std::to_string(server.ports().file);
        // The shown path checked later is DocFiles\Contents\999, which is the same place as root()
        // on disk.
        o.rootFolder = KVRServerContentController::defaultRootFolder(false, "");
        o.userID = uid;
        // With the trailing slash, a fetched document lands at local + "/" + name, as the open
        // test expects.
        o.localFolder = local.str() + "/";
        library = KVRServerContentController::make(loop, o);
        library->setListener(heard);
    }
    // The on-disk folder behind the listing root, used to seed files and to check what the server
    // changed.
    fs::path root() const { return data.path() / "DocFiles" / "Contents" / "999"; }
    // Pumps the loop until the controller stops working; false means it did not settle within
    // eventually's retries.
    bool idle() {
        return kvrtest::eventually([&] {
            loop->runPending();
            return !library->isWorking();
        });
    }
    // Position of the row with this display name, or -1 when there is none, as after a delete.
    int row(const std::string& name) const {
        const auto& rows = library->folderList();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].getFileName() == name) return static_cast<int>(i);
        return -1;
    }
    // Sorted "name|owner" pairs, so comparisons do not depend on listing order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : library->folderList()) out.push_back(r.getFileName() + "|" + r.getFileOwnerID());
        std::sort(out.begin(), out.end());
        return out;
    }
};
}  // namespace

TEST(KVRServerContentController, BrowsesIntoAFolderAndBackUp) {
    Rig rig;
    ASSERT_TRUE(rig.library->refresh());
    ASSERT_TRUE(rig.idle());
    // The suffix is split off into the owner: "report_final.pdf_u7" lists as report_final.pdf
    // owned by u7.
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"Lectures|u7", "report_final.pdf|u7", "syllabus.png|u9"}));
    ASSERT_GE(rig.row("Lectures"), 0);
    EXPECT_TRUE(rig.library->folderList()[rig.row("Lectures")].isFolder());
    EXPECT_EQ(rig.library->folderList()[rig.row("report_final.pdf")].getFileSize(), 5000);
    // Nothing leads up from the root.
    EXPECT_FALSE(rig.library->movePrevFolder());

    // Opening a folder row enters it. The shown path uses backslashes and keeps the on-disk "_u7"
    // suffix.
    ASSERT_TRUE(rig.library->openContent(rig.row("Lectures")));
    ASSERT_TRUE(rig.idle());
    EXPECT_EQ(rig.library->shownFolder(), "DocFiles\\Contents\\999\\Lectures_u7");
    // Below the root a ".." row comes first, so the folder's one document is row 1.
    ASSERT_EQ(rig.library->folderList().size(), 2u);
    EXPECT_TRUE(rig.library->folderList()[0].isPrevFolder());
    EXPECT_EQ(rig.library->folderList()[1].getFileName(), "week1.pdf");

    ASSERT_TRUE(rig.library->openContent(0));  // ".."
    ASSERT_TRUE(rig.idle());
    // Back at the root there is no ".." row, so there are three rows again.
    EXPECT_TRUE(rig.library->isAtRoot());
    EXPECT_EQ(rig.library->folderList().size(), 3u);
    EXPECT_TRUE(rig.heard->failures.empty());
}

// A folder whose listing fails after the move into or out of it leaves the library on the folder it was
// showing, with that folder's rows; the move is reported, a refresh's failure is not.
TEST(KVRServerContentController, AFailedListingKeepsTheShownFolderWithItsRows) {
    // Only replies to this command, the folder listing, are made to fail.
    constexpr auto kList = static_cast<uint16_t>(KVRFileServerCommand::FolderList);
    const std::string root = "DocFiles\\Contents\\999", lectures = root + "\\Lectures_u7";
    struct Case {
        const char* name;
        bool startInside;                                     // inside "Lectures" when the listing fails
        std::function<bool(KVRServerContentController&)> go;  // the step whose listing fails
        // Whether the listener should hear exactly one failure for the step.
        bool reported;
    };
    // Entering by name, leaving through the ".." row and a plain refresh each end in a failed
    // listing.
    const std::vector<Case> cases = {
        {"enter", false, [](auto& l) { return l.moveNextFolder("Lectures", "u7"); }, true},
        {"leave", true, [](auto& l) { return l.openContent(0); }, true},
        {"refresh", true, [](auto& l) { return l.refresh(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.library->refresh());
        ASSERT_TRUE(rig.idle());
        if (c.startInside) {
            ASSERT_TRUE(rig.library->moveNextFolder("Lectures", "u7"));
            ASSERT_TRUE(rig.idle());
        }
        // A snapshot of the folder and rows before the fault, so the later checks can show that
        // nothing changed.
        const std::string shown = rig.library->shownFolder();
        EXPECT_EQ(shown, c.startInside ? lectures : root);
        const auto rows = rig.names();
        // From here on, every folder-list reply fails until the fault is switched off.
        rig.server.faults().failFileReplies(kList);
        // The step is still accepted here; its listing fails only once the loop runs.
        ASSERT_TRUE(c.go(*rig.library));
        ASSERT_TRUE(rig.idle());
        EXPECT_EQ(rig.library->shownFolder(), shown);
        EXPECT_EQ(rig.names(), rows);
        EXPECT_EQ(rig.heard->failures.size(), c.reported ? 1u : 0u);
        // The guard keeps failures[0] in range when the count check above has already failed.
        if (c.reported && !rig.heard->failures.empty()) {
            EXPECT_NE(rig.heard->failures[0].find(KVRStrings::text("IDS_SVR_DOCSHARE_OPEN_FOLDER_FAIL")),
                      std::string::npos);
        }
        // The rows' folder is where the library goes on from: once the server lists again, all agrees.
        rig.server.faults().failFileReplies(kList, false);
        // In every case, this refresh after the fault is lifted lands on the root, with the root's
        // rows.
        ASSERT_TRUE(rig.library->refresh());
        ASSERT_TRUE(rig.idle());
        EXPECT_TRUE(rig.library->isAtRoot());
        EXPECT_EQ(rig.row("report_final.pdf") >= 0, true);
    }
}

TEST(KVRServerContentController, OwnItemsAreMadeRenamedAndDeletedOthersAreNot) {
    Rig rig;
    ASSERT_TRUE(rig.library->refresh());
    ASSERT_TRUE(rig.idle());

    using B = KVRServerContentController;
    // controlStatus gives per-row button states. On another user's document, Open, Upload and
    // NewFolder stay on, while delete and rename are off.
    const auto theirs = rig.library->controlStatus(rig.row("syllabus.png"));
    EXPECT_TRUE(theirs[B::Open] && theirs[B::Upload] && theirs[B::NewFolder]);
    EXPECT_FALSE(theirs[B::DeleteItem] || theirs[B::RenameItem]);
    // deleteFile refuses a row owned by u9 at once.
    EXPECT_FALSE(rig.library->deleteFile(rig.row("syllabus.png")));
    // -1 means no row is selected, so row actions are off.
    const auto none = rig.library->controlStatus(-1);
    EXPECT_FALSE(none[B::Open] || none[B::DeleteItem] || none[B::RenameItem]);

    ASSERT_TRUE(rig.library->createFolder("Week 2"));
    // While the creation is pending, only the sixth entry of the status is true.
    EXPECT_EQ(rig.library->controlStatus(-1), (B::ButtonStatus{false, false, false, false, false, true}));
    ASSERT_TRUE(rig.idle());
    // The server stores the folder with the creator's suffix: "Week 2" by u7 becomes "Week 2_u7".
    EXPECT_TRUE(fs::is_directory(rig.root() / "Week 2_u7"));
    ASSERT_GE(rig.row("Week 2"), 0);  // listed again after the change

    // Renaming keeps the owner suffix: the folder on disk moves from "Week 2_u7" to "Week 2_u7"'s
    // new name "Week 3_u7".
    ASSERT_TRUE(rig.library->renameFolder(rig.row("Week 2"), "Week 3"));
    ASSERT_TRUE(rig.idle());
    EXPECT_TRUE(fs::is_directory(rig.root() / "Week 3_u7"));
    EXPECT_FALSE(fs::exists(rig.root() / "Week 2_u7"));

    const fs::path slides = rig.local.path() / "slides.pdf";
    writeFile(slides, 70000);
    ASSERT_TRUE(rig.library->addContent(slides.string()));
    ASSERT_TRUE(rig.idle());
    // The upload lands as "slides.pdf_u7" with the same bytes as the local file.
    EXPECT_EQ(kvrtest::readFile((rig.root() / "slides.pdf_u7").string()), kvrtest::readFile(slides.string()));
    ASSERT_GE(rig.row("slides.pdf"), 0);

    ASSERT_TRUE(rig.library->deleteFile(rig.row("slides.pdf")));
    ASSERT_TRUE(rig.idle());
    EXPECT_FALSE(fs::exists(rig.root() / "slides.pdf_u7"));
    EXPECT_LT(rig.row("slides.pdf"), 0);
    // The streamed message is only built when the check fails, which is when failures has an
    // element, so [0] is in range.
    EXPECT_TRUE(rig.heard->failures.empty()) << rig.heard->failures[0];

    // Gone from the server meanwhile: the refusal names the item and what failed.
    fs::remove(rig.root() / "report_final.pdf_u7");
    // The row is still listed, so the call is accepted; the server's refusal arrives through the
    // listener.
    ASSERT_TRUE(rig.library->deleteFile(rig.row("report_final.pdf")));
    ASSERT_TRUE(rig.idle());
    ASSERT_EQ(rig.heard->failures.size(), 1u);
    // The message is the localized text, a newline, the display name, ": ", and then the cause.
    EXPECT_NE(rig.heard->failures[0].find(KVRStrings::text("IDS_FAILED_TO_DELETE_FILE") + "\nreport_final.pdf: "),
              std::string::npos)
        << rig.heard->failures[0];
}

TEST(KVRServerContentController, TypedNamesThatAreNoPlainComponentAreRefused) {
    Rig rig;
    ASSERT_TRUE(rig.library->refresh());
    ASSERT_TRUE(rig.idle());
    const auto before = rig.names();
    // Every path under a folder, sorted, to compare the data folder before and after.
    const auto tree = [](const fs::path& top) {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(top)) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto dataBefore = tree(rig.data.path());
    // An own row, so a refused rename is down to the name and not to ownership.
    const int own = rig.row("report_final.pdf");
    // Empty, dot names, both separators, a climb out, a drive, an embedded NUL and a tab: none of
    // these is one plain component.
    const std::vector<std::string> names = {
        "", ".", "..", "a\\b", "a/b", "..\\..\\x", "C:", std::string("nul\0x", 5), "tab\there"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        size_t failures = rig.heard->failures.size();
        // Each refusal is synchronous: false at once, one new failure and no work started.
        EXPECT_FALSE(rig.library->createFolder(name));
        ASSERT_EQ(rig.heard->failures.size(), ++failures);
        EXPECT_NE(rig.heard->failures.back().find(KVRStrings::text("IDS_SVR_DOCSHARE_NAME_REFUSED")),
                  std::string::npos);
        EXPECT_FALSE(rig.library->renameFolder(own, name));
        ASSERT_EQ(rig.heard->failures.size(), ++failures);
        EXPECT_NE(rig.heard->failures.back().find(KVRStrings::text("IDS_FAILED_TO_CHANGE_NAME")), std::string::npos);
        EXPECT_FALSE(rig.library->isWorking());
    }
    // Nothing was made anywhere in the data folder.
    EXPECT_EQ(tree(rig.data.path()), dataBefore);
    EXPECT_EQ(rig.names(), before);
}

TEST(KVRServerContentController, OpensADocumentAndNamesTheAddressWhenItCannot) {
    Rig rig;
    ASSERT_TRUE(rig.library->refresh());
    ASSERT_TRUE(rig.idle());

    // Opening a document row fetches it into the local folder, then reports the local path to the
    // listener.
    ASSERT_TRUE(rig.library->openContent(rig.row("report_final.pdf")));
    ASSERT_TRUE(rig.idle());
    const std::string fetched = rig.local.str() + "/report_final.pdf";
    EXPECT_EQ(rig.heard->opened, std::vector<std::string>{fetched});
    EXPECT_EQ(kvrtest::readFile(fetched), kvrtest::readFile((rig.root() / "report_final.pdf_u7").string()));

    // Listed, but gone from the server by the time it is opened: the address is named, nothing is left.
    const int gone = rig.row("syllabus.png");
    // The address is taken before the file is removed, so the failure can be searched for it.
    const std::string url = rig.library->fileUrl(gone);
    fs::remove(rig.root() / "syllabus.png_u9");
    // This is accepted because the row is still listed; the fetch itself fails.
    ASSERT_TRUE(rig.library->openContent(gone));
    ASSERT_TRUE(rig.idle());
    ASSERT_EQ(rig.heard->failures.size(), 1u);
    EXPECT_NE(rig.heard->failures[0].find(url), std::string::npos) << rig.heard->failures[0];
    // No partial local copy is left behind.
    EXPECT_FALSE(fs::exists(rig.local.path() / "syllabus.png"));
    EXPECT_EQ(rig.heard->opened.size(), 1u);

    // A kind the board does not show is refused before anything is fetched.
    writeFile(rig.root() / "notes.txt_u7", 400);
    // The new file only becomes a row after a refresh.
    ASSERT_TRUE(rig.library->refresh());
    ASSERT_TRUE(rig.idle());
    // false comes back at once for a .txt row, and the failure names both the unsupported kind and
    // the file.
    EXPECT_FALSE(rig.library->openContent(rig.row("notes.txt")));
    ASSERT_EQ(rig.heard->failures.size(), 2u);
    EXPECT_NE(rig.heard->failures[1].find(KVRStrings::text("IDS_DOCCONVERT_NOSUPPORT")), std::string::npos);
    EXPECT_NE(rig.heard->failures[1].find("notes.txt"), std::string::npos);
}
