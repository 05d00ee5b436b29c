// The board's contents: the list and its records, numbering, loading from the server, announcements and
// deletes, against a recording server, alerts and page view.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "board/KVRBoardContentController.h"
#include "board/KVRBoardDocumentServer.h"
#include "board/KVRBoardPageView.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRBoardUploadResults.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRPageFetchWorker.h"
#include "conference/KVRConferenceTestSupport.h"
#include "platform/KVRAlerts.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "tools/KVRContentUploaderController.h"
#include "support/KVREventually.h"

namespace {
using Content = KVRBoardShareFileManager::Content;

// Builds a five-field record in the order owner, title, page title, file name and active flag.
// Each field is followed by '\x01', including the last, and the flag defaults to "0".
std::string record(const std::string& owner, const std::string& title, const std::string& page, const std::string& file,
                   const std::string& active = "0") {
    return owner + '\x01' + title + '\x01' + page + '\x01' + file + '\x01' + active + '\x01';
}

// Records every request as a string, in order, so tests can compare the exact sequence. count is
// the reply to the count request, and nullopt makes that request fail. slices holds list replies
// keyed by their start index.
struct RecordingServer : KVRBoardDocumentServer {
    std::optional<std::string> count = "0";
    std::map<int64_t, std::optional<std::string>> slices;  // by start; missing: empty reply
    bool refuseAdd = false;
    std::vector<std::string> calls;

    std::optional<std::string> getSharedDocumentListCount(int64_t) override { return count; }
    std::optional<std::string> getSharedDocumentList(int64_t, int64_t start, int64_t n) override {
        calls.push_back("list " + std::to_string(start) + "+" + std::to_string(n));
        auto it = slices.find(start);
        // An unknown start gets an empty string rather than nullopt, so the controller sees an
        // empty slice and not a failure.
        return it == slices.end() ? std::optional<std::string>("") : it->second;
    }
    bool addShareDocument(int64_t sub, const std::string& t, const std::string& p, const std::string& f) override {
        calls.push_back("add " + std::to_string(sub) + " " + t + "|" + p + "|" + f);
        // A refused add is still recorded, so tests can see that it was attempted.
        return !refuseAdd;
    }
    bool updateShareDocumentActive(int64_t, const std::string& f, int64_t a) override {
        calls.push_back("active " + f + " " + std::to_string(a));
        return true;
    }
    bool deleteDocContentByTitle(int64_t, const std::string& t) override {
        calls.push_back("delete title " + t);
        return true;
    }
    bool deleteDocContentByFilename(int64_t, const std::string& f) override {
        calls.push_back("delete file " + f);
        return true;
    }
    bool sendDocPacketEx(int type, const std::string& data) override {
        // The '\x01' separators are shown as '|', so announced packets compare against readable
        // strings.
        std::string shown = data;
        for (char& c : shown)
            if (c == '\x01') c = '|';
        calls.push_back("doc " + std::to_string(type) + " " + shown);
        return true;
    }
};

// Records each alert and notice text. answer is the button index that showAlert returns; the
// delete test treats 0 as yes and 1 as no.
struct FakeAlerts : KVRAlerts {
    int answer = 0;
    std::vector<std::string> messages;
    int showAlert(const std::string& m, const std::vector<std::string>&, int) override {
        messages.push_back(m);
        return answer;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& m, const std::string&, int) override { messages.push_back(m); }
};

// Records the file name of each page shown, and "(nothing)" for each clear. loads decides whether
// showContent reports success.
struct RecordingPageView : KVRBoardPageView {
    bool loads = true;
    std::vector<std::string> shown;
    bool showContent(const Content& c) override {
        shown.push_back(c->getFileName());
        return loads;
    }
    void clearContent() override { shown.push_back("(nothing)"); }
    void repaint() override {}
};

// File names in list order, with '*' marking the active page.
std::vector<std::string> files(const KVRBoardShareFileManager& m) {
    std::vector<std::string> out;
    for (const auto& c : m.arrDocumentList()) out.push_back(c->getFileName() + (c->isActive() ? "*" : ""));
    return out;
}
}  // namespace

TEST(BoardShareFileInfo, RecordsNeedFiveFieldsAndCleanTheirNames) {
    // Four terminated fields are rejected, since a record needs five.
    EXPECT_FALSE(
        KVRBoardShareFileInfo::fromRecord("o\x01t\x01p\x01"
                                          "f\x01"));
    EXPECT_FALSE(KVRBoardShareFileInfo::fromRecord(""));
    auto wb = KVRBoardShareFileInfo::fromRecord(record("o", "Whiteboard", "Page 002", "whiteboard_Page 002", "1"));
    ASSERT_TRUE(wb);
    EXPECT_TRUE(wb->isActive());
    // A whiteboard page gets the fixed size 826 × 1143. The document page below gets width 0.
    EXPECT_EQ(wb->getSize().width, 826);
    EXPECT_EQ(wb->getSize().height, 1143);
    EXPECT_EQ(wb->recordText(), record("o", "Whiteboard", "Page 002", "whiteboard_Page 002", "1"));
    auto doc = KVRBoardShareFileInfo::fromRecord(record("o",
                                                        "a\x04"
                                                        "b\xff.pdf",
                                                        "Page 001", "p1.png"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->getSize().width, 0);
    EXPECT_FALSE(doc->isActive());
    // The control byte in the title becomes an underscore, and the 0xff byte is replaced by the
    // multi-byte sequence expected here.
    EXPECT_EQ(doc->getTitle(), "a_b\xEF\xBF\xBD.pdf");
    EXPECT_EQ(KVRBoardShareFileInfo::cleanName("x\x01y\x02z"), "x_y_z");
}

// A new whiteboard takes the largest existing number plus one, so pages 1, 2 and 5 give 6, printed
// as "Page 006". After page 999 the next is 1000, printed in full with four digits.
TEST(BoardShareFileManager, NumbersPagesAfterTheLargestAllDigitsRead) {
    KVRBoardShareFileManager m(
        nullptr, [] { return "me"; }, [] { return "owner"; });
    EXPECT_EQ(m.createWhiteboardPageNo(), 1);
    for (int n : {1, 2, 5}) m.addWhlteboard(n, "o");
    auto next = m.addNewWhiteboard();
    EXPECT_EQ(next->getPageTitle(), "Page 006");
    EXPECT_EQ(next->getFileName(), "whiteboard_Page 006");
    EXPECT_EQ(next->getOwnerID(), "me");
    m.addWhlteboard(999, "o");
    EXPECT_EQ(m.addNewWhiteboard()->getFileName(), "whiteboard_Page 1000");
    EXPECT_EQ(m.addNewWhiteboard()->getFileName(), "whiteboard_Page 1001");

    // Screen captures are numbered in their own group: "Page 012" is the largest, so the next is
    // 13.
    EXPECT_EQ(m.createScreenCapturePageNo(), 1);
    m.addEx("Screen Capture", "Page 012", "cap12.png");
    EXPECT_EQ(m.createScreenCapturePageNo(), 13);
}

TEST(BoardShareFileManager, QueriesAndDeletesKeepWhiteboardPageOne) {
    KVRBoardShareFileManager m(
        nullptr, [] { return "me"; }, [] { return "owner"; });
    m.addWhlteboard(1, "owner");
    m.addWhlteboard(2, "owner");
    ASSERT_TRUE(m.addNewDocument("a.pdf", "Page 001", "a1.png"));
    ASSERT_TRUE(m.addNewDocument("a.pdf", "Page 002", "a2.png"));
    // The same title and page title are refused, even with a different file name.
    EXPECT_FALSE(m.addNewDocument("a.pdf", "Page 001", "other.png"));
    // A WebURL entry keeps its address in the page title, which getSharedWebURL returns. It stays
    // out of the title list below.
    ASSERT_TRUE(m.addEx("WebURL", "http://x/", "u"));
    EXPECT_EQ(m.getPageFromFilename("u")->getOwnerID(), "owner");
    EXPECT_EQ(m.getDocumentTitleListEx(), (std::vector<std::string>{"Whiteboard", "a.pdf"}));
    EXPECT_EQ(m.getDocumentCountInTitleEx("a.pdf"), 2u);
    // The index is zero-based, so 1 is the second page and 2 is past the two pages of a.pdf.
    EXPECT_EQ(m.getDocumentFilenameAtEx("a.pdf", 1), "a2.png");
    EXPECT_FALSE(m.getDocumentFilenameAtEx("a.pdf", 2));
    EXPECT_EQ(m.getSharedWebURL(), "http://x/");

    // The page is found by title and page title; the third argument plays no part in the choice.
    m.setActive("a.pdf", "Page 002", "ignored");
    EXPECT_EQ(m.getActivePage()->getFileName(), "a2.png");
    EXPECT_TRUE(m.deleteWithTitle("a.pdf"));
    // Deleting the group that held the active page leaves no active page until checkActivePage
    // runs.
    EXPECT_FALSE(m.getActivePage());
    // Makes whiteboard page 1 active, as the '*' in the list below shows.
    m.checkActivePage();
    // Removes whiteboard page 2 and keeps page 1, returning true. With nothing left to remove, the
    // second call returns false.
    EXPECT_TRUE(m.deleteWhiteboardAll());
    EXPECT_EQ(files(m), (std::vector<std::string>{"whiteboard_Page 001*", "u"}));
    EXPECT_FALSE(m.deleteWhiteboardAll());
}

// A room owned by owner1 with sub-room 7, which appears in the add requests and in fetched paths.
class BoardContents : public ::testing::Test {
protected:
    void SetUp() override { kvrtest::useConfig(" /UID:owner1"); }

    void makeController() {
        manager = std::make_shared<KVRBoardShareFileManager>(
            server, [] { return std::string("owner1"); }, [this] { return room.rooms->getOwnerID(); });
        contents = std::make_shared<KVRBoardContentController>(
            manager, server, room.roomState(), drawObjects, alerts,
            [this](int64_t sub, const std::string& f) -> std::optional<std::string> {
                fetched.push_back(std::to_string(sub) + "/" + f);
                if (f.find("missing") != std::string::npos) return std::nullopt;
                return "/cache/" + std::to_string(sub) + "/" + f;
            });
        contents->setPageView(&view);
        // Only the list-refresh listener is set here; the other two stay empty.
        contents->setListeners({[this] { ++listRefreshes; }, {}, {}});
    }

    kvrtest::Room room{"owner1", 9, 7};
    std::shared_ptr<RecordingServer> server = std::make_shared<RecordingServer>();
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<KVRDrawObjectManager> drawObjects = std::make_shared<KVRDrawObjectManager>(
        std::make_shared<KVRDrawingTool>(), [] { return "owner1"; }, kvrSystemClock(), [](std::span<const uint8_t>) {});
    std::shared_ptr<KVRBoardShareFileManager> manager;
    std::shared_ptr<KVRBoardContentController> contents;
    RecordingPageView view;
    std::vector<std::string> fetched;
    int listRefreshes = 0;
};

TEST_F(BoardContents, LoadsTheListInSlicesAndStopsAtTheFirstGapOrTheCap) {
    makeController();
    // A count of 23 asks for slices of 10 starting at 0, 10 and 20.
    server->count = "23";
    std::string first;
    for (int i = 0; i < 10; ++i)
        first += record("o", "d.pdf", "Page " + std::to_string(i), "d" + std::to_string(i)) + '\x02';
    // A four-field record in the middle is skipped, the rest of its slice kept.
    server->slices[0] = first +
                        "o\x01t\x01p\x01"
                        "f\x01" +
                        '\x02';
    server->slices[10] = record("o", "e.pdf", "Page 001", "e1", "1");
    server->slices[20] = record("o", "f.pdf", "Page 001", "f1");
    EXPECT_TRUE(contents->getList());
    EXPECT_EQ(server->calls, (std::vector<std::string>{"list 0+10", "list 10+10", "list 20+10"}));
    // 13 entries: whiteboard page 1, the 10 good records of the first slice (the four-field record
    // is skipped), e1 and f1.
    EXPECT_EQ(manager->arrDocumentList().size(), 13u);
    // Entry 0 is whiteboard page 1, which the controller adds itself, owned by owner1.
    EXPECT_EQ(manager->arrDocumentList()[0]->getOwnerID(), "owner1");
    // e1 arrived with active flag "1", so it becomes the active page.
    EXPECT_EQ(manager->getActivePage()->getFileName(), "e1");
    EXPECT_EQ(listRefreshes, 1);

    // A hostile count is capped, and an empty slice ends the list; loading again replaces the list.
    server->calls.clear();
    // A huge count still stops at the first empty slice: the request at 10 finds no slice and ends
    // the load. No record is active this time, so whiteboard page 1 becomes active.
    server->count = "99999999999";
    server->slices = {{0, first}};
    EXPECT_TRUE(contents->getList());
    EXPECT_EQ(server->calls, (std::vector<std::string>{"list 0+10", "list 10+10"}));
    EXPECT_EQ(manager->getActivePage()->getFileName(), "whiteboard_Page 001");

    // A failed count request fails after whiteboard page 1.
    server->count.reset();
    // The failed count leaves only whiteboard page 1, which was added before the request.
    EXPECT_FALSE(contents->getList());
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001"}));
}

TEST_F(BoardContents, ANewWhiteboardIsRegisteredShownAndAnnounced) {
    makeController();
    contents->getList();
    server->calls.clear();
    ASSERT_TRUE(contents->addNewWhiteboard());
    // Page 1 already exists, so the new page is Page 002. The server first stores it, then the
    // packet of type 19 and kind 1 announces it, then it is marked active.
    EXPECT_EQ(server->calls, (std::vector<std::string>{"add 7 Whiteboard|Page 002|whiteboard_Page 002",
                                                       "doc 19 1|Whiteboard|Page 002|whiteboard_Page 002",
                                                       "active whiteboard_Page 002 1"}));
    EXPECT_EQ(view.shown, std::vector<std::string>{"whiteboard_Page 002"});
    EXPECT_EQ(drawObjects->currntDocFileName(), "whiteboard_Page 002");
    // A whiteboard has no image file, so showing it fetches nothing.
    EXPECT_TRUE(fetched.empty());

    // Refused: the page stays listed, neither active nor shown.
    server->refuseAdd = true;
    // The refused page 003 stays listed, while page 002 stays active and is not shown again.
    EXPECT_FALSE(contents->addNewWhiteboard());
    EXPECT_EQ(files(*manager),
              (std::vector<std::string>{"whiteboard_Page 001", "whiteboard_Page 002*", "whiteboard_Page 003"}));
    EXPECT_EQ(view.shown.size(), 1u);
}

TEST_F(BoardContents, DocumentPagesAreAddedOnceAndTakenOutWhenRefused) {
    makeController();
    contents->getList();
    // The title is the last component of the local path and the file name the last component of
    // the uploaded path. Index 1 becomes "Page 002".
    auto page = contents->addNewContent(1, "/home/u/Lecture notes.pdf", "/tmp/x/notes_2.png");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->getTitle(), "Lecture notes.pdf");
    EXPECT_EQ(page->getPageTitle(), "Page 002");
    EXPECT_EQ(page->getFileName(), "notes_2.png");
    // An image extension, even in capitals, files the page under "Image", with the original file
    // name as its page title.
    auto image = contents->addNewContent(0, "/home/u/photo.JPG", "up_photo.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getTitle(), "Image");
    EXPECT_EQ(image->getPageTitle(), "photo.JPG");
    // The same title and page again adds and selects nothing.
    EXPECT_FALSE(contents->addNewContent(1, "/other/Lecture notes.pdf", "again.png"));
    server->refuseAdd = true;
    // The server refused the add, so the page is taken out of the list again.
    EXPECT_FALSE(contents->addNewContent(2, "/home/u/Lecture notes.pdf", "notes_3.png"));
    EXPECT_FALSE(manager->getPageFromFilename("notes_3.png"));
    // Adding content does not show it.
    EXPECT_TRUE(view.shown.empty());

    // Selecting fetches the image and shows it; a failed fetch or load shows a message and nothing.
    contents->selectedContent("notes_2.png");
    // Selecting a page fetches it for sub-room 7 and stores the returned path on the page.
    EXPECT_EQ(fetched, std::vector<std::string>{"7/notes_2.png"});
    EXPECT_EQ(page->getLocalFilePath(), "/cache/7/notes_2.png");
    EXPECT_EQ(contents->shownContent(), page);
    // The view now fails to load. The page is cleared, no content counts as shown, and the alert
    // names the cached path.
    view.loads = false;
    contents->selectedContent("up_photo.jpg");
    EXPECT_EQ(view.shown.back(), "(nothing)");
    EXPECT_FALSE(contents->shownContent());
    EXPECT_EQ(alerts->messages, std::vector<std::string>{"The page image /cache/7/up_photo.jpg could not be opened."});
}

TEST_F(BoardContents, UploadedFilesBecomePagesOrAPastedPicture) {
    makeController();
    contents->getList();
    std::vector<std::string> pasted;
    // Pasted file names are recorded. The last callback gives the page title used for web page
    // snapshots.
    KVRBoardUploadResults results(
        contents, [&](const std::string& f) { pasted.push_back(f); }, [] { return std::string("Tall page"); });
    using Kind = KVRContentUploaderController::Kind;

    // A converted document: one group, its first page shown.
    results.documentUploaded("/home/u/Slides.pdf", {"s_1.png", "s_2.png"});
    // Both converted pages join one group under the document's file name, and its first page is
    // shown.
    EXPECT_EQ(manager->getDocumentCountInTitleEx("Slides.pdf"), 2u);
    ASSERT_TRUE(contents->shownContent());
    EXPECT_EQ(contents->shownContent()->getFileName(), "s_1.png");

    // Two screen captures number on in their own group; the latest is shown.
    results.contentUploaded(Kind::ScreenCapturePage, "/tmp/ScreenCapture1.png", {"cap1.png"}, true);
    // The second capture is numbered after the first, as Page 002, and shown in place of it.
    results.contentUploaded(Kind::ScreenCapturePage, "/tmp/ScreenCapture2.png", {"cap2.png"}, true);
    auto second = manager->getPageFromFilename("cap2.png");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getTitle(), "Screen Capture");
    EXPECT_EQ(second->getPageTitle(), "Page 002");
    EXPECT_EQ(contents->shownContent(), second);

    // A capture for the shown page is pasted by its name; a failed upload adds and pastes nothing.
    results.contentUploaded(Kind::ScreenCapturePaste, "/tmp/ScreenCapture3.png", {"up/cap3.png"}, true);
    results.contentUploaded(Kind::WebPageSnapshot, "/tmp/page.png", {"web1.png"}, false);
    results.contentUploaded(Kind::ScreenCapturePaste, "/tmp/ScreenCapture4.png", {"cap4.png"}, false);
    // Only the successful paste arrives, with the "up/" prefix stripped to "cap3.png".
    EXPECT_EQ(pasted, std::vector<std::string>{"cap3.png"});
    // A failed upload adds no page.
    EXPECT_FALSE(manager->getPageFromFilename("web1.png"));
    results.contentUploaded(Kind::WebPageSnapshot, "/tmp/page.png", {"web1.png"}, true);
    ASSERT_TRUE(manager->getPageFromFilename("web1.png"));
    EXPECT_EQ(manager->getPageFromFilename("web1.png")->getTitle(), "Webpage");
    // A web page's photograph goes in under the page's own title.
    EXPECT_EQ(manager->getPageFromFilename("web1.png")->getPageTitle(), "Tall page");
}

TEST_F(BoardContents, AnnouncementsOfEachKind) {
    makeController();
    contents->getList();
    server->calls.clear();
    // Kind 0 adds a page without showing it. The second announcement repeats the title and page
    // title, so it is ignored despite its new file name.
    contents->documentChanged(0, "b.pdf", "Page 001", "b1.png");
    contents->documentChanged(0, "b.pdf", "Page 001", "b1-dup.png");
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001*", "b1.png"}));
    EXPECT_EQ(manager->getPageFromFilename("b1.png")->getOwnerID(), "owner1");
    EXPECT_TRUE(view.shown.empty());

    // Kind 1 of a page we lack: added, active, shown, and not announced back.
    contents->documentChanged(1, "b.pdf", "Page 002", "b2.png");
    // Kind 1 adds the page, makes it active and shows it.
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001", "b1.png", "b2.png*"}));
    EXPECT_EQ(view.shown, std::vector<std::string>{"b2.png"});
    // Announcements received from others send nothing to the server.
    EXPECT_TRUE(server->calls.empty());

    // Kind 2: one page; then the shown group, which falls back to whiteboard page 1, unannounced.
    contents->documentChanged(0, "x\x04.pdf", "Page 001", "x\x04.png");
    // Kind 2 with a page title removes that one page. The name is cleaned, so "x_.png" is gone as
    // well.
    contents->documentChanged(2, "x\x04.pdf", "Page 001", "x\x04.png");
    // Removing b1.png leaves b2.png active and shows nothing new.
    contents->documentChanged(2, "b.pdf", "Page 001", "b1.png");
    EXPECT_FALSE(manager->getPageFromFilename("b1.png"));
    EXPECT_FALSE(manager->getPageFromFilename("x_.png"));
    EXPECT_EQ(view.shown.size(), 1u);
    // A page title equal to the title removes the whole group. That takes the active b2.png, so
    // whiteboard page 1 becomes active and is shown.
    contents->documentChanged(2, "b.pdf", "b.pdf", "b.pdf");
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001*"}));
    EXPECT_EQ(view.shown.back(), "whiteboard_Page 001");
    // Whiteboard page 1 is never removed, alone or with its group.
    contents->documentChanged(1, "Whiteboard", "Page 004", "whiteboard_Page 004");
    // Removing whiteboard page 1 alone is ignored. The group removal that follows takes page 4 and
    // keeps page 1, which is shown again.
    contents->documentChanged(2, "Whiteboard", "Page 001", "whiteboard_Page 001");
    contents->documentChanged(2, "Whiteboard", "Whiteboard", "Whiteboard");
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001*"}));
    EXPECT_EQ(view.shown.back(), "whiteboard_Page 001");
    EXPECT_TRUE(server->calls.empty());
    // A page whose image cannot be fetched shows the message.
    contents->documentChanged(1, "c.pdf", "Page 001", "missing.png");
    EXPECT_EQ(alerts->messages, std::vector<std::string>{KVRStrings::text("IDS_DOCCONVERT_ERR_NOFILE")});
}

TEST_F(BoardContents, DeletesAskFirstAndKeepWhiteboardPageOne) {
    makeController();
    contents->getList();
    contents->addNewWhiteboard();
    contents->addNewContent(0, "/d/a.pdf", "a1.png");
    contents->addNewContent(1, "/d/a.pdf", "a2.png");
    contents->selectedContent("a2.png");
    server->calls.clear();

    alerts->answer = 1;  // "No"
    // Answer 1 declines, so nothing is removed and nothing is sent.
    contents->deleteContentGroup("a.pdf");
    EXPECT_TRUE(manager->getPageFromFilename("a1.png"));
    EXPECT_TRUE(server->calls.empty());

    alerts->answer = 0;
    // The question is asked, but whiteboard page 1 survives the yes.
    contents->deleteContentPage("Whiteboard", "whiteboard_Page 001");
    EXPECT_TRUE(manager->getPageFromFilename("whiteboard_Page 001"));
    contents->deleteContentPage("a.pdf", "a1.png");
    contents->deleteContentGroup("a.pdf");
    // Each delete removes the item on the server, then announces it with kind 2. A group
    // announcement repeats the title as its page title and file name.
    EXPECT_EQ(server->calls, (std::vector<std::string>{"delete file a1.png", "doc 19 2|a.pdf|Page 001|a1.png",
                                                       "delete title a.pdf", "doc 19 2|a.pdf|a.pdf|a.pdf"}));
    // a2.png was shown when its group went, so whiteboard page 1 took its place.
    EXPECT_EQ(manager->getActivePage()->getFileName(), "whiteboard_Page 001");
    // Deleting the whiteboard group asks first, removes page 2 and keeps page 1.
    contents->deleteContentGroup("Whiteboard");
    EXPECT_EQ(files(*manager), (std::vector<std::string>{"whiteboard_Page 001*"}));
    EXPECT_EQ(alerts->messages,
              (std::vector<std::string>{"Delete every page of a.pdf?", "Delete the page whiteboard_Page 001?",
                                        "Delete the page a1.png?", "Delete every page of a.pdf?",
                                        "Delete every whiteboard page except page 1 (Whiteboard)?"}));

    // Not the sub-room owner: deleted locally and on the server, but not announced.
    room.rooms->setOwnerID("someone");
    contents->addNewContent(0, "/d/z.pdf", "z1.png");
    server->calls.clear();
    contents->deleteContentPage("z.pdf", "z1.png");
    // Only the server delete is sent. The current user no longer owns the sub-room, so no
    // announcement goes out.
    EXPECT_EQ(server->calls, std::vector<std::string>{"delete file z1.png"});
}

TEST_F(BoardContents, BackgroundFetchShowsTheLatestChoiceWhenItsPageArrives) {
    makeController();
    std::vector<std::pair<std::string, KVRBoardContentController::FetchDone>> pending;
    // The background fetch replaces the direct one. Each request waits in pending until the test
    // calls its completion.
    contents->setBackgroundFetch([&](int64_t, const std::string& f, KVRBoardContentController::FetchDone done) {
        pending.emplace_back(f, std::move(done));
    });
    std::vector<bool> busy;
    // The third listener reports busy: true when a wait begins and false when it ends.
    contents->setListeners({{}, {}, [&](bool b) { busy.push_back(b); }});
    contents->getList();
    contents->documentChanged(0, "a.pdf", "Page 001", "a1.png");
    contents->documentChanged(0, "a.pdf", "Page 002", "a2.png");

    // Nothing is shown while the page is on its way; a newer choice wins over the older answer.
    contents->selectedContent(std::string("a1.png"));
    contents->selectedContent(std::string("a2.png"));
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(view.shown.empty());
    EXPECT_TRUE(contents->isFetching());
    // The answer for a1.png arrives after a2.png was chosen, so it shows nothing.
    pending[0].second(std::string("/cache/a1.png"));
    EXPECT_TRUE(view.shown.empty());
    pending[1].second(std::string("/cache/a2.png"));
    EXPECT_EQ(view.shown, std::vector<std::string>{"a2.png"});
    EXPECT_EQ(manager->getPageFromFilename("a2.png")->getLocalFilePath(), "/cache/a2.png");
    // Two overlapping requests produce one busy period, reported once as true and once as false.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));

    // A whiteboard needs no fetch and ends a wait; the late answer is dropped.
    contents->selectedContent(std::string("a1.png"));
    // Choosing a whiteboard shows it at once and ends the wait for a1.png, so its answer is
    // dropped.
    contents->selectedContent(std::string("whiteboard_Page 001"));
    pending.back().second(std::string("/cache/a1.png"));
    EXPECT_EQ(view.shown, (std::vector<std::string>{"a2.png", "whiteboard_Page 001"}));
    EXPECT_FALSE(contents->isFetching());

    // A failed fetch says so and shows nothing; an answer after the controller is gone is harmless.
    contents->selectedContent(std::string("a1.png"));
    // A failed answer shows the notice and no page.
    pending.back().second(std::nullopt);
    EXPECT_EQ(alerts->messages, std::vector<std::string>{KVRStrings::text("IDS_DOCCONVERT_ERR_NOFILE")});
    contents->selectedContent(std::string("a2.png"));
    auto late = std::move(pending.back().second);
    // The controller is destroyed before the answer comes, and the answer then shows nothing more.
    contents.reset();
    late(std::string("/cache/a2.png"));
    EXPECT_EQ(view.shown.size(), 2u);
}

TEST(PageFetchWorker, FetchesOffTheMainThreadAndAnswersOnIt) {
    // Answers posted to the loop run only when the test calls runPending.
    auto loop = std::make_shared<KVRManualRunLoop>();
    std::mutex m;
    std::vector<std::thread::id> fetchThreads;
    std::atomic<bool> release{false};
    auto worker = std::make_unique<KVRPageFetchWorker>(
        [&](int64_t sub, const std::string& f) -> std::optional<std::string> {
            {
                std::lock_guard lock(m);
                fetchThreads.push_back(std::this_thread::get_id());
            }
            while (f == "slow.png" && !release) std::this_thread::yield();
            if (f == "bad.png") return std::nullopt;
            return std::to_string(sub) + "/" + f;
        },
        loop);
    std::vector<std::string> answers;
    const auto note = [&](std::optional<std::string> path) {
        // Every completion must run on the loop's main thread.
        EXPECT_TRUE(loop->isMainThread());
        answers.push_back(path.value_or("(failed)"));
    };
    worker->fetch(3, "a.png", note);
    worker->fetch(3, "bad.png", note);
    ASSERT_TRUE(kvrtest::eventually([&] {
        std::lock_guard lock(m);
        return fetchThreads.size() == 2;
    }));
    EXPECT_TRUE(answers.empty());  // nothing runs until the main thread turns
    loop->runPending();
    EXPECT_EQ(answers, (std::vector<std::string>{"3/a.png", "(failed)"}));
    // The fetch ran on a thread other than the test's own.
    EXPECT_NE(fetchThreads[0], std::this_thread::get_id());

    // Going away with a fetch under way waits for it and drops what was queued behind it.
    worker->fetch(3, "slow.png", note);
    worker->fetch(3, "never.png", note);
    ASSERT_TRUE(kvrtest::eventually([&] {
        std::lock_guard lock(m);
        return fetchThreads.size() == 3;
    }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    // reset waits for slow.png, which the releaser frees after 20 ms. never.png was queued behind
    // it and is never fetched, so the fetch count stays at 3.
    worker.reset();
    releaser.join();
    // The answer slow.png posted before the worker went is still delivered, making 3 answers in
    // all.
    loop->runPending();
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(fetchThreads.size(), 3u);
}
