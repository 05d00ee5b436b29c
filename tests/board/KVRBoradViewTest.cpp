// The board's widgets under the offscreen platform. Mouse drags in widget pixels at several zooms and
// scroll positions give the exact records in page coordinates; the painted page has the drawings where
// their records say, white page, grey surroundings; the text box and the toolbar keep their rules.
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QImage>
#include <QMouseEvent>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/KVRConfig.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRBoardInputTextField.h"
#include "board/ui/KVRBoradView.h"
#include "board/ui/KVRDocumentToolbarView.h"
#include "board/ui/KVRPrinting.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/ui/KVRImages.h"
#include "support/KVRTempDir.h"

namespace {
// Each board gets its own room state, drawing tool and manager, so boards in one test share
// nothing but the run loop passed in. Every record the manager emits is appended to `sent` in
// order, and tests read them back by index.
struct Board {
    std::vector<std::vector<uint8_t>> sent;
    KVRRoomObjects room;
    std::unique_ptr<KVRBoardContainerView> container;

    // `uid` is used both as the client's UID and as the room's administrator. A board built with a
    // uid therefore starts with document control, and it loses that control once the admin ID is
    // changed to someone else. An empty uid behaves the same way, with both values empty.
    explicit Board(int64_t zoom, QSize size = {700, 500}, std::shared_ptr<KVRRunLoop> loop = nullptr,
                   const std::string& uid = "") {
        // No seminar: everyone draws. The administrator also controls the documents.
        auto config = std::make_shared<KVRConfig>();
        config->setData("UID:" + uid);
        room.room.state = std::make_shared<KVRCurrentConferenceInfo>(config, nullptr, nullptr);
        room.room.state->setAdminID(uid);
        room.drawingTool = std::make_shared<KVRDrawingTool>();
        room.drawingTool->setZoomIndex(zoom);
        room.drawingTool->setPenColor({1, 0, 0, 1});
        // The send callback captures `this`, so the Board must stay at its address for as long as
        // the manager can send.
        room.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
            room.drawingTool, [] { return std::string("teacher"); }, [] { return std::chrono::system_clock::now(); },
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
        container = std::make_unique<KVRBoardContainerView>(room, std::move(loop));
        container->resize(size);
        container->show();
        // Records carry the shown page's name, and nothing is drawn or recorded until a page is
        // set here.
        container->setContent("whiteboard_Page 001", QImage());
    }
    KVRBoradView& view() { return *container->boardView(); }
    // The event's button is always Left, and `buttons` gives the held state, which is NoButton on
    // release. sendEvent delivers synchronously, so any record is already in `sent` when this
    // returns.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), view().mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view(), &e);
    }
    // With two points, the second point serves as both the only move and the release.
    void drag(int64_t tool, std::vector<QPoint> points) {
        room.drawingTool->setToolEx(tool);
        mouse(QEvent::MouseButtonPress, points.front(), Qt::LeftButton);
        for (size_t i = 1; i < points.size(); ++i) mouse(QEvent::MouseMove, points[i], Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, points.back(), Qt::NoButton);
    }
    // This decodes the i-th sent packet as a shape record. `at` throws if fewer records were sent,
    // and the dereference requires the record to parse as a shape.
    std::vector<int32_t> shape(size_t i) const {
        auto r = *KVRShapeRecord::decode(KVRDocPacket::parse(sent.at(i))->record);
        return {r.left, r.top, r.right, r.bottom};
    }
};
}  // namespace

TEST(KVRBoradView, DragsGiveRecordsInPageUnits) {
    {
        SCOPED_TRACE("100 %, page larger than the view: origin at the corner");
        Board b(7);
        EXPECT_EQ(b.view().boardLayout().pointContent, (KVRPoint{0, 0}));
        // The middle point does not widen the rectangle: only the press point (110,120) and the
        // release point (210,170) end up in the record.
        b.drag(DrawModeRect, {{110, 120}, {150, 140}, {210, 170}});
        ASSERT_EQ(b.sent.size(), 1u);
        EXPECT_EQ(b.shape(0), (std::vector<int32_t>{110, 120, 210, 170}));
    }
    {
        // Zoom index 13 is 200 %, so each widget pixel is divided by 2 and truncated. For example,
        // 341/2 = 170.5 becomes 170, and 601/2 = 300.5 becomes 300, which gives {170, 280, 220,
        // 300}.
        SCOPED_TRACE("200 %, scrolled: widget pixels halved, scroll plays no part");
        Board b(13);
        b.container->horizontalScrollBar()->setValue(300);
        b.container->verticalScrollBar()->setValue(500);
        // This check confirms the page at 200 % is large enough to scroll to 300. Without it, the
        // drag would not show that scrolling is ignored.
        EXPECT_EQ(b.container->horizontalScrollBar()->value(), 300);
        b.drag(DrawModeLine, {{341, 561}, {441, 601}});
        ASSERT_EQ(b.sent.size(), 1u);
        EXPECT_EQ(b.shape(0), (std::vector<int32_t>{170, 280, 220, 300}));
    }
    {
        SCOPED_TRACE("50 %, centred: the drawing area's origin is subtracted");
        Board b(5, {1200, 500});
        const double x0 = b.view().boardLayout().pointContent.x;
        // The origin must be well above zero, or subtracting it would prove nothing.
        ASSERT_GT(x0, 100);
        // Page x is widget x × 2 − x0. With x0 = 301, for example, int(150.5) + 20 = 170 becomes
        // 340 − 301 = 39. The y values only double (30 → 60), so the vertical origin is 0 here.
        b.drag(DrawModePen, {{int(x0 / 2) + 20, 30}, {int(x0 / 2) + 25, 40}});
        ASSERT_EQ(b.sent.size(), 1u);
        const auto s = *KVRStrokeRecord::decode(KVRDocPacket::parse(b.sent[0])->record);
        // The two mouse points give three stored points, and only the first two are checked.
        ASSERT_EQ(s.points.size(), 3u);
        EXPECT_EQ(s.points[0], (KVRPoint{std::trunc((int(x0 / 2) + 20) * 2 - x0), 60}));
        EXPECT_EQ(s.points[1], (KVRPoint{std::trunc((int(x0 / 2) + 25) * 2 - x0), 80}));
    }
}

TEST(KVRBoradView, PaintsTheDrawingOverTheWhitePageOnGrey) {
    Board b(5, {1200, 500});  // 50 %, centred horizontally
    b.room.drawObjectManager->putRectData(DrawModeRectFill, "whiteboard_Page 001", {100, 100, 200, 200});
    // The rectangle goes straight into the manager rather than through the mouse, so the view is
    // told to repaint before the grab.
    b.view().drawingsChanged();
    const QImage shot = b.view().grab().toImage();
    const double f = b.view().getFactor();
    const KVRPoint o = b.view().boardLayout().pointContent;
    // A page point maps to widget pixels as (origin + point) × factor, with both origin and point
    // in page units.
    const auto at = [&](double x, double y) { return shot.pixelColor(int((o.x + x) * f), int((o.y + y) * f)); };
    // The fill takes the board's red pen colour set in Board's constructor.
    EXPECT_EQ(at(150, 150), QColor(255, 0, 0));
    // The point (400,400) is inside the page but outside the rectangle.
    EXPECT_EQ(at(400, 400), QColor(Qt::white));
    // Pixel x = 2 lies left of the centred page, in the grey surround.
    EXPECT_EQ(shot.pixelColor(2, 100), QColor(128, 128, 128));
}

// With no page shown the mouse draws nothing.
TEST(KVRBoradView, NoRecordsAfterContentIsCleared) {
    Board b(7);
    b.view().clearContent();
    b.drag(DrawModeRect, {{110, 120}, {210, 170}});
    EXPECT_TRUE(b.sent.empty());
}

// Pieces of someone else's stroke arriving while the page is shown: the later piece extends a drawing
// the cached layer already painted, and must still appear.
TEST(KVRBoradView, ReceivedStrokePiecesRepaintTheLayer) {
    // At zoom index 7 the page corner sits at the widget's corner, so the widget pixels checked
    // below equal page units.
    Board b(7);
    std::vector<std::vector<uint8_t>> peerSent;
    auto peerTool = std::make_shared<KVRDrawingTool>();
    peerTool->setPenColor({0, 0, 1, 1});
    peerTool->setLineWidth(5);
    // This second manager has a blue pen of width 5, and its packets reach `b` only through
    // drawByRemote.
    KVRDrawObjectManager peer(
        peerTool, [] { return std::string("student"); }, [] { return std::chrono::system_clock::now(); },
        [&](std::span<const uint8_t> p) { peerSent.emplace_back(p.begin(), p.end()); });
    const auto blueAt = [&](int x, int y) { return b.view().grab().toImage().pixelColor(x, y) == QColor(0, 0, 255); };

    // Both pieces carry id 77. The second piece starts where the first ended and differs in its
    // final flag.
    peer.putPenData(DrawModePen, "whiteboard_Page 001", {{50, 50}, {100, 50}}, 77, false);
    b.container->drawByRemote(peerSent.back());
    // The point (75,50) lies on the first, horizontal piece.
    EXPECT_TRUE(blueAt(75, 50));
    peer.putPenData(DrawModePen, "whiteboard_Page 001", {{100, 50}, {100, 150}}, 77, true);
    b.container->drawByRemote(peerSent.back());
    // The point (100,120) lies on the second, vertical piece, which is painted only if the cached
    // layer is redrawn.
    EXPECT_TRUE(blueAt(100, 120));
    // Another page's drawings do not show here.
    peer.putRectData(DrawModeRectFill, "whiteboard_Page 002", {200, 200, 300, 300});
    b.container->drawByRemote(peerSent.back());
    // The point (250,250) is inside the page-002 rectangle, but page 001 is the one shown.
    EXPECT_FALSE(blueAt(250, 250));
}

TEST(KVRBoardInputTextField, ReturnBreaksTheLineAndTheTextIsCapped) {
    KVRBoardInputTextField field;
    // Return with Control held is still expected to end up as a plain "\n" in the text.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    field.insertPlainText(QStringLiteral("ab"));
    QCoreApplication::sendEvent(&field, &enter);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("ab\n"));

    // 300 units exceed the cap, and the text is cut to exactly kMaxUnits.
    field.setPlainText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(field.toPlainText().size(), KVRBoardInputTextField::kMaxUnits);
    // A character outside the BMP straddling the limit is dropped whole, never halved.
    field.setPlainText(QString(257, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("y"));
    EXPECT_EQ(field.toPlainText(), QString(257, QLatin1Char('x')));
}

// The room state is default and the tool is fresh, so this bar belongs to a client that owns
// nothing. No run loop is given.
TEST(KVRDocumentToolbarView, EnablingToolsAndZoom) {
    using namespace KVRDocumentToolbarStatus;
    KVRRoomObjects room;
    room.room.state = std::make_shared<KVRCurrentConferenceInfo>();
    room.drawingTool = std::make_shared<KVRDrawingTool>();
    KVRDocumentToolbarView bar(room, nullptr);
    // A drawer who neither owns the room nor administers it.
    for (size_t tag = 0; tag < kButtonCount; ++tag) {
        SCOPED_TRACE(tag);
        // The three buttons that need ownership or administration are disabled, and every other
        // tag is enabled.
        const bool expected = tag != NewBoard && tag != OpenDocument && tag != Zoom;
        EXPECT_EQ(bar.button(Tag(tag))->isEnabled(), expected);
    }

    // The highlighter is found by its object name in the Pen button's menu. Triggering it must
    // both switch the tool and swap the Pen button's icon.
    QAction* highlighter = bar.button(Pen)->menu()->findChild<QAction*>(QStringLiteral("IDS_TOOL_HIGH_PEN"));
    ASSERT_TRUE(highlighter);
    highlighter->trigger();
    EXPECT_EQ(room.drawingTool->getTool(), DrawModeHighlightPen);
    EXPECT_EQ(bar.button(Pen)->icon().pixmap(22, 22).toImage(),
              KVRImages::icon(QStringLiteral("tool_high_pen1")).pixmap(22, 22).toImage());

    // A single choice updates three places: the drawing tool's index, the room's board zoom text
    // ("200") and the button title.
    bar.chooseZoom(13, false);
    EXPECT_EQ(room.drawingTool->getZoom(), 13);
    EXPECT_EQ(room.room.state->getBoardZoom(), "200");
    EXPECT_EQ(bar.button(Zoom)->text(), QStringLiteral("200%"));
    const auto items = bar.button(Zoom)->menu()->actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items.back()->text(), QStringLiteral("200%"));
    // The menu lists 10 zooms, and the entry for the current zoom is the only one checked as
    // disabled here.
    EXPECT_FALSE(items.back()->isEnabled());  // the current zoom
    EXPECT_TRUE(items.front()->isEnabled());
}

// Two boards joined by the bytes each sends: a scroll lands 10 units beyond the sender, one record per
// diagonal scroll, nothing echoed, nothing sent without document control.
TEST(KVRBoardContainerView, ScrollSyncBetweenTwoBoards) {
    // Both boards share one manual loop, so time passes for them together. Each board has its own
    // uid as admin, so both start with document control.
    auto loop = std::make_shared<KVRManualRunLoop>();
    Board a(13, {700, 500}, loop, "lecturer");
    Board b(13, {700, 500}, loop, "second");
    const auto deliver = [](Board& from, Board& to, size_t& seen) {
        for (; seen < from.sent.size(); ++seen) to.container->drawByRemote(from.sent[seen]);
    };
    size_t seenA = 0, seenB = 0;
    // Bytes are exchanged between two loop steps, so work either board queues before or after
    // receiving runs within one turn.
    const auto turn = [&] {
        loop->advance(std::chrono::milliseconds(1));
        deliver(a, b, seenA);
        deliver(b, a, seenB);
        loop->advance(std::chrono::milliseconds(1));
    };
    const auto at = [](Board& x) {
        return std::pair(x.container->horizontalScrollBar()->value(), x.container->verticalScrollBar()->value());
    };
    // The first turn settles any start-up traffic, and clearing afterwards makes the counts below
    // cover only the scrolls.
    turn();
    a.sent.clear(), b.sent.clear(), seenA = seenB = 0;

    // Setting both bars is one diagonal scroll and must produce a single record.
    a.container->horizontalScrollBar()->setValue(240);  // 200 %: page units 120, 340
    a.container->verticalScrollBar()->setValue(680);
    turn();
    EXPECT_EQ(a.sent.size(), 1u);
    // Receiving a scroll does not echo it back.
    EXPECT_EQ(b.sent.size(), 0u);
    // At 200 %, (240, 680) px becomes (120, 340) units, plus 10 gives (130, 350), which is (260,
    // 700) px on `b`.
    EXPECT_EQ(at(b), std::pair(260, 700));  // (120 + 10, 340 + 10) at 200 %
    EXPECT_EQ(at(a), std::pair(240, 680));

    // A local scroll after a received one still goes out.
    b.container->verticalScrollBar()->setValue(800);
    turn();
    EXPECT_EQ(b.sent.size(), 1u);
    // The record from `b` carries both axes. Horizontally, 260 px → 130 + 10 → 280 px. Vertically,
    // 800 px → 400 + 10 → 820 px.
    EXPECT_EQ(at(a), std::pair(280, 820));
    // `a` applies b's scroll without sending a record of its own.
    EXPECT_EQ(a.sent.size(), 1u);

    // `b`'s uid is "second", so making "lecturer" the admin takes document control away from `b`.
    b.room.room.state->setAdminID("lecturer");  // b loses document control
    b.container->verticalScrollBar()->setValue(900);
    turn();
    EXPECT_EQ(b.sent.size(), 1u);
}

namespace {
// This collects every alert and notice text. showAlert answers 0, and openFile declines.
struct Notices : KVRAlerts {
    std::vector<std::string> shown;
    int showAlert(const std::string& m, const std::vector<std::string>&, int) override {
        shown.push_back(m);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& m, const std::string&, int) override { shown.push_back(m); }
};
}  // namespace

TEST(KVRBoardContainerView, SavesTheShownPageWithItsDrawingsAsPng) {
    KVRTempDir dir;
    Board b(7);  // 100 %, the page's corner at the view's
    // A filled rectangle over page units 110..210 by 120..170.
    b.room.drawingTool->setPenColor({0, 0, 1, 1});
    // The rectangle is filled with the blue pen set on the line just above.
    b.drag(DrawModeRectFill, {{110, 120}, {210, 170}});
    ASSERT_EQ(b.sent.size(), 1u);
    auto alerts = std::make_shared<Notices>();
    std::string proposed, answer = (dir.path() / "page").string();
    KVRBoardContainerView::SaveServices services;
    services.alerts = alerts;
    // The path service records the proposed name and returns whatever `answer` holds at the time
    // of each call.
    services.savePath = [&](QWidget*, const std::string& p) {
        proposed = p;
        return std::optional<std::string>(answer);
    };
    b.container->setSaveServices(services);
    // The view is scrolled before saving, to show that the saved picture does not depend on the
    // scroll position.
    b.container->verticalScrollBar()->setValue(300);
    b.container->saveContent();
    EXPECT_EQ(proposed, "untitled.png");
    EXPECT_TRUE(alerts->shown.empty());

    // ".png" is added; the picture is the drawing area at the shown zoom, scrolled or not: white page,
    // the drawing on it.
    QImage saved((dir.path() / "page.png").string().c_str(), "PNG");
    ASSERT_FALSE(saved.isNull());
    const auto& area = b.view().boardLayout().drawBackgroundRect;
    // The picture is the drawing area rounded up to whole pixels, with no grey surround.
    EXPECT_EQ(saved.size(), QSize(int(std::ceil(area.width)), int(std::ceil(area.height))));
    // The point (160,145) is inside the filled 110..210 by 120..170 rectangle at 100 %, while
    // (160,100) is just above it.
    EXPECT_EQ(saved.pixelColor(160, 145), QColor(0, 0, 255));
    EXPECT_EQ(saved.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(saved.pixelColor(saved.width() - 2, saved.height() - 2), QColor(Qt::white));
    EXPECT_EQ(saved.pixelColor(160, 100), QColor(Qt::white));

    // A path with its own extension is kept; a place that cannot be written says so and names it.
    answer = (dir.path() / "copy.img").string();
    b.container->saveContent();
    // The file is read as PNG even though its extension is ".img", which shows the format is PNG
    // regardless of the name.
    EXPECT_FALSE(QImage((dir.path() / "copy.img").string().c_str(), "PNG").isNull());
    // A path under a folder that does not exist cannot be written, and this produces one alert
    // that contains the full path.
    answer = (dir.path() / "missing" / "page").string();
    b.container->saveContent();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_NE(alerts->shown[0].find(answer), std::string::npos);

    // Nothing shown: nothing to save or print.
    b.container->clearContent();
    EXPECT_TRUE(b.view().snapshot().isNull());
    bool printed = false;
    services.print = [&](const QImage&, QWidget*) { printed = true; };
    b.container->setSaveServices(services);
    b.container->printContent();
    EXPECT_FALSE(printed);
    // Printing with nothing shown does not call `print` but shows a second message.
    EXPECT_EQ(alerts->shown.size(), 2u);
}

TEST(KVRPrinting, FitsThePageAndPrintsNothingToAFile) {
    struct Case {
        QSizeF image;
        QRectF page, expected;
    };
    for (const auto& c : std::vector<Case>{
             {{200, 100}, {0, 0, 100, 100}, {0, 25, 100, 50}},     // wide: full width, centred vertically
             {{100, 400}, {0, 0, 200, 200}, {75, 0, 50, 200}},     // tall: full height, centred horizontally
             {{50, 50}, {10, 10, 300, 100}, {110, 10, 100, 100}},  // small: scaled up
             {{0, 50}, {0, 0, 100, 100}, {}},
         }) {
        // Each image is scaled by the smaller of width ratio and height ratio, then centred. For
        // example, 200×100 into 100×100 scales by 0.5 to 100×50, with y = (100 − 50)/2 = 25.
        // Likewise 50×50 into 300×100 at (10,10) scales by 2 to 100×100, with x = 10 + (300 −
        // 100)/2 = 110. A zero side gives an empty rectangle.
        EXPECT_EQ(KVRPrinting::fitted(c.image, c.page), c.expected);
    }
    KVRTempDir dir;
    QPrinter printer;
    const QString file = QString::fromStdString((dir.path() / "out.pdf").string());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    QImage page(100, 100, QImage::Format_RGB32);
    page.fill(Qt::white);
    // A printer set to PDF output is turned away rather than printed to, and no file is created.
    EXPECT_EQ(KVRPrinting::printTo(printer, page), KVRPrinting::Result::NotAPrinter);
    EXPECT_FALSE(QFileInfo::exists(file));
}
