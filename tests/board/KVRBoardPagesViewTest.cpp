// The board's pages on the offscreen platform: the container shows what the contents choose, pasted
// pictures arrive through the fetch worker and paint at their size, and the content list mirrors the
// contents and acts only with document control.
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "app/KVRConfig.h"
#include "app/KVRStrings.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/KVRPageFetchWorker.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRBoradView.h"
#include "board/ui/KVRDoShareListContainerView.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

namespace {
const QColor kPageColour(30, 140, 200);

// One shown board with its room objects. Packets the local drawing manager sends are collected in
// sent, and the run loop is stepped by hand, so fetched pictures land only when the test runs it.
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::vector<std::vector<uint8_t>> sent;
    KVRRoomObjects room;
    std::unique_ptr<KVRBoardContainerView> container;

    // The user is made admin and the zoom index is 7 (100 %), so page pixels map one to one from
    // the drawing area's origin. A fetch worker is built only when a fetch function is given;
    // otherwise the room has none.
    explicit Rig(KVRPageFetchWorker::Fetch fetch = {}, const std::string& uid = "t1") {
        auto config = std::make_shared<KVRConfig>();
        config->setData("UID:" + uid);
        room.room.state = std::make_shared<KVRCurrentConferenceInfo>(config, nullptr, nullptr);
        room.room.state->setAdminID(uid);
        room.drawingTool = std::make_shared<KVRDrawingTool>();
        room.drawingTool->setZoomIndex(7);
        room.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
            room.drawingTool, [uid] { return uid; }, [] { return std::chrono::system_clock::now(); },
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
        if (fetch) room.pageFetches = std::make_shared<KVRPageFetchWorker>(std::move(fetch), loop);
        container = std::make_unique<KVRBoardContainerView>(room, loop);
        container->resize(700, 500);
        container->show();
    }
    // Drops the container first and the fetch worker after it, so the view goes before the worker
    // its room holds.
    ~Rig() {
        container.reset();
        room.pageFetches.reset();
    }
    // Renders the board view offscreen to an image, so tests can read pixel colours.
    QImage grab() { return container->boardView()->grab().toImage(); }
};

// Writes a solid-colour PNG of the given size into the temp dir and returns its path; a failed
// save fails the test but the path is still returned.
std::string writePng(const KVRTempDir& dir, const std::string& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = dir.str() + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

// Builds a content entry from a record whose fields are joined and ended by 0x01: a leading o,
// title, page, file name and a trailing 0. The record must parse; the copy then gets the local
// image path, which whiteboard pages in these tests leave out.
std::shared_ptr<KVRBoardShareFileInfo> content(const std::string& title, const std::string& page,
                                               const std::string& file, const std::string& path = "") {
    auto parsed = KVRBoardShareFileInfo::fromRecord("o\x01" + title + '\x01' + page + '\x01' + file +
                                                    "\x01"
                                                    "0\x01");
    EXPECT_TRUE(parsed);
    auto c = std::make_shared<KVRBoardShareFileInfo>(*parsed);
    c->setLocalFilePath(path);
    return c;
}

// Colours match when every channel differs by less than 8, so small rendering differences still
// compare equal.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}
}  // namespace

TEST(BoardPages, TheContainerShowsPagesTheContentsChoose) {
    KVRTempDir dir;
    Rig rig;
    KVRBoardPageView& pages = *rig.container;

    auto page = content("a.pdf", "Page 001", "a1.png", writePng(dir, "a1.png", {300, 200}, kPageColour));
    // Showing a picture page takes the page size from the image, 300 by 200 here, and names the
    // view after the file.
    ASSERT_TRUE(pages.showContent(page));
    EXPECT_EQ(page->getSize().width, 300);
    EXPECT_EQ(page->getSize().height, 200);
    EXPECT_EQ(rig.container->boardView()->getFileName(), "a1.png");
    // At 100 % the page image starts 10 units into the drawing area.
    const auto origin = [&] {
        const auto& area = rig.container->boardView()->boardLayout().drawBackgroundRect;
        return QPoint(int(area.x) + 10, int(area.y) + 10);
    };
    // The image's centre, (150, 100) from its origin, must carry the page colour.
    EXPECT_TRUE(near(rig.grab().pixelColor(origin() + QPoint(150, 100)), kPageColour));

    // A file that is no picture (an error page, a truncated download) is refused, not shown.
    { std::ofstream(dir.str() + "/bad.png") << std::string(500, 'x'); }
    // Text written under a .png name does not decode, and a file that does not exist is refused
    // the same way.
    EXPECT_FALSE(pages.showContent(content("a.pdf", "Page 002", "bad.png", dir.str() + "/bad.png")));
    EXPECT_FALSE(pages.showContent(content("a.pdf", "Page 003", "gone.png", dir.str() + "/gone.png")));

    // A whiteboard page needs no file and paints white where the picture was.
    ASSERT_TRUE(pages.showContent(content("Whiteboard", "Page 002", "whiteboard_Page 002")));
    EXPECT_EQ(rig.container->boardView()->getFileName(), "whiteboard_Page 002");
    EXPECT_TRUE(near(rig.grab().pixelColor(origin() + QPoint(150, 100)), Qt::white));
    pages.clearContent();
    EXPECT_FALSE(rig.container->boardView()->hasContent());
}

TEST(BoardPages, PastedPicturesArriveOffTheMainThreadAndPaintAtTheirSize) {
    KVRTempDir dir;
    const std::string picture = writePng(dir, "cap.png", {40, 30}, kPageColour);
    std::atomic<int> fetches{0};
    // Counts every fetch and hands back the written file only for cap.png; any other name fails
    // with nullopt.
    Rig rig([&](int64_t, const std::string& f) -> std::optional<std::string> {
        ++fetches;
        if (f == "cap.png") return picture;
        return std::nullopt;
    });
    KVRBoardPageView& pages = *rig.container;
    ASSERT_TRUE(pages.showContent(content("Whiteboard", "Page 001", "whiteboard_Page 001")));

    // Another participant's records, as the relay hands them over.
    std::vector<std::vector<uint8_t>> remote;
    // A second manager as user t2 whose records are collected instead of sent, standing in for
    // what arrives from others.
    KVRDrawObjectManager other(
        std::make_shared<KVRDrawingTool>(), [] { return std::string("t2"); }, kvrSystemClock(),
        [&](std::span<const uint8_t> p) { remote.emplace_back(p.begin(), p.end()); });
    // Two picture records on the same page, at (100, 100) and (300, 100); going by the fetch
    // function only the first can be fetched, by the file name from its path.
    other.putCaptureImageData(DrawModeImage, "whiteboard_Page 001", {100, 100}, "/tmp/cap.png");
    other.putCaptureImageData(DrawModeImage, "whiteboard_Page 001", {300, 100}, "/tmp/missing.png");
    for (const auto& p : remote) rig.container->drawByRemote(p);
    // Both fetches run on the worker, so this waits until both have been attempted.
    ASSERT_TRUE(kvrtest::eventually([&] { return fetches == 2; }));

    const auto& objects = rig.room.drawObjectManager->pageDrawInfoList().at("whiteboard_Page 001");
    ASSERT_EQ(objects.size(), 2u);
    const KVRPoint offset{rig.container->boardView()->boardLayout().drawBackgroundRect.x,
                          rig.container->boardView()->boardLayout().drawBackgroundRect.y};
    // The first picture's top-left on screen: the drawing area's origin plus its (100, 100)
    // position.
    const QPoint at(int(offset.x) + 100, int(offset.y) + 100);
    // The fetch is done but its result waits on the run loop, so the spot is still white.
    EXPECT_TRUE(near(rig.grab().pixelColor(at + QPoint(20, 15)), Qt::white)) << "nothing before it is loaded";

    // Delivers the fetched picture to the board; it then paints 40 by 30 from its position, so
    // (45, 15) lies beyond its right edge.
    rig.loop->runPending();
    EXPECT_TRUE(near(rig.grab().pixelColor(at + QPoint(20, 15)), kPageColour));
    EXPECT_TRUE(near(rig.grab().pixelColor(at + QPoint(45, 15)), Qt::white));
    // The hit rect takes its size from the loaded picture, not from anything in the record.
    const KVRDrawRect hit = objects[0]->hitRect(offset);
    EXPECT_EQ(hit.width, 40);
    EXPECT_EQ(hit.height, 30);

    // The failure is kept: repainting and more records of the same picture fetch nothing again.
    rig.container->boardView()->drawingsChanged();
    rig.grab();
    for (const auto& p : remote) rig.container->drawByRemote(p);
    rig.grab();
    rig.loop->runPending();
    EXPECT_EQ(fetches, 2);
}

TEST(BoardPages, TheContentListMirrorsTheContentsAndActsWithDocumentControl) {
    KVRStrings::load("en");
    auto config = std::make_shared<KVRConfig>();
    config->setData("UID:t1");
    KVRRoomState room;
    room.state = std::make_shared<KVRCurrentConferenceInfo>(config, nullptr, nullptr);
    // A file manager with no sender whose two user callbacks both return t1, the same user the
    // config names.
    auto manager = std::make_shared<KVRBoardShareFileManager>(
        nullptr, [] { return std::string("t1"); }, [] { return std::string("t1"); });
    manager->addWhlteboard(1, "t1");
    manager->addWhlteboard(2, "t1");
    manager->addNewDocument("a.pdf", "Page 001", "a1.png");
    manager->addNewDocument("a.pdf", "Page 012", "a12.png");
    manager->addNewDocument("Image", "beach.jpg", "up1.jpg");
    // Added to the manager but given no row in the list.
    manager->addEx("WebURL", "http://x", "w");

    std::vector<std::string> calls;
    KVRDoShareListContainerView::Actions actions;
    actions.selectedContent = [&](const std::string& f) { calls.push_back("select " + f); };
    actions.deleteContentGroup = [&](const std::string& t) { calls.push_back("delete group " + t); };
    actions.deleteContentPage = [&](const std::string& t, const std::string& f) {
        calls.push_back("delete page " + t + " " + f);
    };
    actions.shareCurrentContent = [&] { calls.push_back("share"); };
    KVRDoShareListContainerView list(manager, room, actions);

    ASSERT_EQ(list.topLevelItemCount(), 3);  // no row for the shared web address
    std::vector<std::string> rows;
    for (int g = 0; g < list.topLevelItemCount(); ++g) {
        auto* group = list.topLevelItem(g);
        EXPECT_TRUE(group->isExpanded());
        rows.push_back(group->text(0).toStdString());
        for (int i = 0; i < group->childCount(); ++i) rows.push_back("  " + group->child(i)->text(0).toStdString());
    }
    // Groups come out expanded in the order added, and page names lose their leading zeros: Page
    // 001 shows as Page 1, Page 012 as Page 12.
    EXPECT_EQ(rows, (std::vector<std::string>{"Whiteboard", "  Page 1", "  Page 2", "a.pdf", "  Page 1", "  Page 12",
                                              "Image", "  beach.jpg"}));

    // The second row of the whiteboard group and of the a.pdf group.
    auto* whiteboard = dynamic_cast<KVRDocShareListCellView*>(list.topLevelItem(0)->child(1));
    auto* document = dynamic_cast<KVRDocShareListCellView*>(list.topLevelItem(1)->child(1));
    ASSERT_TRUE(whiteboard && document);

    // Without document control the list only displays.
    emit list.itemActivated(document, 0);
    EXPECT_FALSE(list.makeMenu(document, &list));
    EXPECT_TRUE(calls.empty());

    // With t1 as admin, a new list is built over the same manager and room, and that list acts.
    room.state->setAdminID("t1");
    KVRDoShareListContainerView controlled(manager, room, actions);
    document = dynamic_cast<KVRDocShareListCellView*>(controlled.topLevelItem(1)->child(1));
    whiteboard = dynamic_cast<KVRDocShareListCellView*>(controlled.topLevelItem(0)->child(1));
    emit controlled.itemActivated(document, 0);
    // Activating a document page selects it by its file name, a12.png.
    EXPECT_EQ(calls, std::vector<std::string>{"select a12.png"});

    std::unique_ptr<QMenu> wbMenu(controlled.makeMenu(whiteboard, &controlled));
    ASSERT_TRUE(wbMenu);
    const auto wbItems = wbMenu->actions();
    // For a whiteboard page both delete entries are shown but disabled.
    ASSERT_EQ(wbItems.size(), 4);  // group delete, separator, save, page delete
    EXPECT_TRUE(wbItems[1]->isSeparator());
    EXPECT_FALSE(wbItems[0]->isEnabled());
    EXPECT_FALSE(wbItems[3]->isEnabled());

    std::unique_ptr<QMenu> docMenu(controlled.makeMenu(document, &controlled));
    const auto docItems = docMenu->actions();
    EXPECT_EQ(docItems[0]->text().toStdString(), "Delete all (a.pdf)");
    // Entry 3 deletes the page and entry 0 the whole group; each action is followed by a share
    // call, as the expected calls show.
    docItems[3]->trigger();
    docItems[0]->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"select a12.png", "delete page a.pdf a12.png", "share",
                                               "delete group a.pdf", "share"}));
}
