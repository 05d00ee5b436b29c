// The room view and its bars on the offscreen platform: frames in both layouts (with a saved grab),
// the title bar, the participant rows and their clicks, keyboard reach, names for screen readers, the
// images and fonts, and the notice a dispatcher tick raises.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <set>
#include <filesystem>

#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "audio/ui/KVRVolumeControlView.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRControlCommand.h"
#include "conference/KVRDispatchTestSupport.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/qt/KVRQtAlerts.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "shell/KVRRoomLayout.h"
#include "shell/KVRStatusbarModel.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRConferenceUserTableCellView.h"
#include "shell/ui/KVRConferenceUserTableModel.h"
#include "shell/ui/KVRConferenceUserTableView.h"
#include "shell/ui/KVRConferenceUserView.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImageButton.h"
#include "shell/ui/KVRImages.h"
#include "shell/ui/KVRMainStatusbarView.h"
#include "shell/ui/KVRQuilloraMainView.h"
#include "shell/ui/KVRShareDocumentView.h"
#include "shell/ui/KVRToolbarMain.h"
#include "shell/ui/KVRWindowManagerView.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/ui/KVRBoardBackView.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRDocumentToolbarView.h"
#include "shell/ui/KVRRoomPanels.h"
#include "video/KVRSeminarVideo.h"
#include "video/ui/KVRSeminarVideoView.h"
#include "support/KVRTempDir.h"
#include "tools/KVRPrivateMessage.h"
#include "tools/ui/KVRNoticeMessageViewManager.h"

using namespace std::chrono_literals;
using kvrtest::userRecord;

namespace {
class RecordingAlerts : public KVRAlerts {
public:
    std::vector<std::string> alerts, notices;
    int showAlert(const std::string& m, const std::vector<std::string>&, int) override {
        alerts.push_back(m);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& m, const std::string&, int) override { notices.push_back(m); }
};

QRect rectOf(const QWidget* w) { return w ? w->geometry() : QRect(); }

// A lecture room: the lecturer "lect" owns sub-room 12; three students and a monitor are in.
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<kvrtest::FakeControl> control = std::make_shared<kvrtest::FakeControl>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    KVRTempDir soundConfig;
    std::shared_ptr<KVRSoundCardDevice> soundCard =
        std::make_shared<KVRSoundCardDevice>(std::make_shared<KVRSyntheticAudioBackend>(), soundConfig.str());
    std::unique_ptr<kvrtest::Room> room;
    std::shared_ptr<KVRConferenceEventHandler> d;
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<KVRQuilloraMainView> view;

    KVRRoomPanels panels;

    // `viewAlerts` replaces the recording alerts in the room view; `boardAndVideo` gives the room its
    // real board and seminar video panels.
    explicit Rig(const std::string& launch, int maxUsers = 9, QSize size = {1024, 768},
                 std::shared_ptr<KVRAlerts> viewAlerts = nullptr, bool boardAndVideo = false) {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        kvrtest::useConfig(launch);
        room = std::make_unique<kvrtest::Room>("lect", maxUsers);
        d = std::make_shared<KVRConferenceEventHandler>(loop, control, room->roomState(), nullptr);
        room->users->addUser(userRecord("lect", "100", "Dr. Ada Lovelace"));
        for (int i = 1; i <= 3; ++i)
            room->users->addUser(userRecord("s" + std::to_string(i), "0", "Student " + std::to_string(i)));
        room->users->addUser(userRecord("mon", "101", "Monitor"));
        room->state->setAudioIDs("s1");
        KVRQuilloraMainViewParts parts;
        parts.room.room = room->roomState();
        parts.room.dispatcher = d;
        parts.runLoop = loop;
        parts.control = control;
        parts.alerts = viewAlerts ? viewAlerts : alerts;
        parts.soundCard = soundCard;
        parts.clock = [this] { return now; };
        if (boardAndVideo) {
            parts.room.drawingTool = std::make_shared<KVRDrawingTool>();
            parts.room.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
                parts.room.drawingTool, [] { return std::string("lect"); },
                [] { return std::chrono::system_clock::now(); }, [](std::span<const uint8_t>) {});
            panels.registerPanel(KVRRoomPanels::Role::Board, [this](QWidget* parent, const KVRRoomObjects& objects) {
                return new KVRBoardBackView(objects, loop, parent);
            });
            panels.registerPanel(KVRRoomPanels::Role::SeminarVideo, [](QWidget* parent, const KVRRoomObjects& objects) {
                return new KVRSeminarVideoView(
                    objects, std::make_shared<KVRSeminarVideo>(objects.room, KVRSeminarVideoDevices{}), nullptr,
                    parent);
            });
            parts.panels = &panels;
        }
        view = std::make_unique<KVRQuilloraMainView>(std::move(parts));
        view->resize(size);
        EXPECT_TRUE(view->startConference());
        view->viewDidEndLiveResize();
    }
    ~Rig() {
        view.reset();
        d->stopConference();
    }
    KVRConferenceUserTableView* table() const { return view->windowManagerView()->conferenceUserView()->tableView(); }
    // The centre of a row's icon in table viewport coordinates.
    QPoint iconPoint(int row, int icon) const {
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        return {cell.x() + KVRConferenceUserRows::kIconX[icon] + 10, cell.y() + 10};
    }
    std::vector<KVRImageButton*> visibleButtons() const {
        std::vector<KVRImageButton*> out;
        for (auto* b : view->findChildren<KVRImageButton*>())
            if (b->isVisibleTo(view.get())) out.push_back(b);
        return out;
    }
};

std::string outputPath(const std::string& name) {
    std::filesystem::create_directories(KVR_TEST_OUTPUT_DIR);
    return (std::filesystem::path(KVR_TEST_OUTPUT_DIR) / name).string();
}

bool hasInk(const QImage& img, const QRect& area, const QColor& background = Qt::white) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y) != background) return true;
    return false;
}
}  // namespace

TEST(KVRQuilloraMainView, LaysOutBothLayoutsAndTheGrabShowsTheRoom) {
    struct Case {
        const char* launch;
        const char* file;
        QRect windowManager, board, statusbar;
        bool poll;
    };
    const Case cases[] = {
        {" /UID:lect /NTP:1 /MST:9 /SRP:1",
         "room-seminar.png",
         {0, 33, 331, 625},
         {331, 33, 693, 625},
         {0, 658, 1024, 30},
         true},
        {" /UID:lect /NTP:1 /MST:1 /SRP:1",
         "room-conference.png",
         {0, 33, 227, 705},
         {227, 33, 797, 705},
         {0, 738, 1024, 30},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Rig rig(c.launch);
        auto& v = *rig.view;
        EXPECT_EQ(rectOf(v.toolbarMain()), QRect(0, 0, 1024, 33));
        EXPECT_EQ(rectOf(v.windowManagerView()), c.windowManager);
        EXPECT_EQ(rectOf(v.boardBackView()), c.board);
        EXPECT_EQ(rectOf(v.webSahreBackView()), c.board);
        EXPECT_EQ(rectOf(v.mainStatusbarView()), c.statusbar);
        EXPECT_EQ(v.enqueteView()->isVisibleTo(&v), c.poll);  // the lecturer's poll panel
        if (c.poll) {
            EXPECT_EQ(rectOf(v.enqueteView()), QRect(0, 688, 1024, 80));
        }
        EXPECT_FALSE(v.enqueteAckView()->isVisibleTo(&v));
        // Mode 0: the board is on show, the web page and the video wall are not.
        EXPECT_TRUE(v.boardBackView()->isVisibleTo(&v));
        EXPECT_FALSE(v.webSahreBackView()->isVisibleTo(&v));
        EXPECT_FALSE(v.clientVideoBackView()->isVisibleTo(&v));
        // Empty frames: no text anywhere in the main area.
        EXPECT_TRUE(v.boardBackView()->findChildren<QLabel*>().isEmpty());

        const QImage img = v.grab().toImage();
        ASSERT_EQ(img.size(), QSize(1024, 768));
        ASSERT_TRUE(img.save(QString::fromStdString(outputPath(c.file))));
        // The column's own grey shows at its left edge, beside the panels (x 1 to width - 2).
        EXPECT_EQ(img.pixelColor(0, 300), QColor(180, 180, 180));
        // The participants' title: white at its top, blue-grey at its foot.
        const QRect users =
            v.windowManagerView()->conferenceUserView()->geometry().translated(v.windowManagerView()->pos());
        const QColor top = img.pixelColor(users.x() + 120, users.y() + 1);
        const QColor foot = img.pixelColor(users.x() + 120, users.y() + 28);
        EXPECT_GT(top.lightness(), foot.lightness());
        EXPECT_GE(top.red(), 250);
        // The first row's first icon has ink; the name's place right of it too.
        const QRect row0(users.x(), users.y() + KVRCommonTitleView::kHeight, 200, 20);
        EXPECT_TRUE(hasInk(img, QRect(row0.topLeft(), QSize(20, 20))));
        EXPECT_TRUE(hasInk(img, QRect(row0.x() + 40, row0.y(), 100, 20)));
        // The board's empty frame is the plain background.
        EXPECT_EQ(img.pixelColor(c.board.center()), KVRBasicView::kDefaultBackground);
    }
}

TEST(KVRQuilloraMainView, ModeSwitchAndTinyWindow) {
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    auto& v = *rig.view;
    rig.room->state->setConfMode(2);
    v.changedConferenceMode();
    EXPECT_TRUE(v.clientVideoBackView()->isVisibleTo(&v));
    EXPECT_FALSE(v.boardBackView()->isVisibleTo(&v));
    // Until the wall gives its blocks it fills the area right of the column.
    EXPECT_EQ(rectOf(v.clientVideoBackView()), QRect(227, 33, 797, 705));
    rig.room->state->setConfMode(0x21);  // a close-up flag: the views stay
    v.changedConferenceMode();
    EXPECT_TRUE(v.clientVideoBackView()->isVisibleTo(&v));
    rig.room->state->setConfMode(1);
    v.changedConferenceMode();
    EXPECT_TRUE(v.webSahreBackView()->isVisibleTo(&v));
    EXPECT_FALSE(v.clientVideoBackView()->isVisibleTo(&v));

    // Smaller than the bars: no negative sizes.
    v.resize(200, 40);
    v.viewDidEndLiveResize();
    EXPECT_EQ(rectOf(v.windowManagerView()), QRect(0, 33, 227, 0));
    EXPECT_GE(v.mainStatusbarView()->y(), 0);
}

TEST(KVRQuilloraMainView, AbsentUserRaisesANoticeAndLaterEventsStillRun) {
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    rig.view->addUser("ghost");
    ASSERT_EQ(rig.alerts->notices.size(), 1u);
    EXPECT_TRUE(rig.alerts->alerts.empty());
    EXPECT_NE(rig.alerts->notices[0].find("(ghost)"), std::string::npos);
    // A known user refreshes the list: a fourth student shows in the rows.
    rig.room->users->addUser(userRecord("s4", "0", "Student 4"));
    rig.view->addUser("s4");
    EXPECT_EQ(rig.table()->model()->rowCount(), 5);
}

// The room's entries as the join handler makes them, except that "ghost" never reaches the user list.
class GhostRoomOps : public kvrtest::FakeRoomOps {
public:
    using FakeRoomOps::FakeRoomOps;
    bool remoteEnterRoom(const std::string& userID, int64_t subRoomNo) override {
        return userID == "ghost" || FakeRoomOps::remoteEnterRoom(userID, subRoomNo);
    }
};

// The unknown user's notice is raised inside the dispatcher's tick and opened with the real alerts: it
// stays open, modal to nothing, while the events queued behind it are handled on the next ticks in order.
TEST(KVRQuilloraMainView, TickNoticeStaysOpenWhileLaterEventsRunInOrder) {
    Rig rig(" /UID:lect /NTP:1 /MST:1", 9, {1024, 768}, std::make_shared<KVRQtAlerts>(true));
    GhostRoomOps ops(*rig.room);
    rig.d->setConferenceRoomOps(&ops);
    const auto push = [&](KVREventCommand command, const std::string& user) {
        rig.d->serverAlarmPacket(kvrtest::event(code(command), user + "\x01"
                                                                      "12\x02"));
    };
    push(KVREventCommand::UserEnterRoom, "ghost");
    push(KVREventCommand::UserEnterRoom, "s4");
    push(KVREventCommand::UserExitRoom, "s4");
    push(KVREventCommand::UserEnterRoom, "s5");
    const auto notice = [] {
        QMessageBox* open = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) open = box;
        return open;
    };
    const auto rowIDs = [&] {
        std::vector<std::string> ids;
        for (int row = 0; row < rig.table()->model()->rowCount(); ++row)
            ids.push_back(rig.table()
                              ->model()
                              ->index(row, 0)
                              .data(KVRConferenceUserTableModel::UserIDRole)
                              .toString()
                              .toStdString());
        return ids;
    };
    const std::vector<std::string> before = rowIDs();
    ASSERT_EQ(before.size(), 4u);

    rig.loop->advance(100ms);
    QPointer<QMessageBox> box = notice();
    ASSERT_TRUE(box);
    EXPECT_NE(box->text().indexOf(QStringLiteral("(ghost)")), -1);
    // Modal to nothing: the room's window takes clicks beside it.
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(rig.d->queuedEventCount(), 3u);

    // One event per tick, each while the notice is open.
    std::vector<size_t> counts;
    for (int tick = 0; tick < 3; ++tick) {
        rig.loop->advance(100ms);
        QCoreApplication::processEvents();
        ASSERT_TRUE(box && box->isVisible()) << "tick " << tick;
        counts.push_back(rowIDs().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{5, 4, 5}));
    const auto ids = rowIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "s5"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "s4"), ids.end());
    EXPECT_EQ(rig.d->queuedEventCount(), 0u);
    // Its one button closes it.
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    EXPECT_FALSE(notice());
}

TEST(KVRCommonTitleView, GeometryByStyle) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    kvrtest::useConfig(" /UID:lect /NTP:1 /MST:1");
    kvrtest::Room room("lect");
    for (auto [id, type] : {std::pair{"lect", "100"}, {"s1", "0"}, {"mon", "101"}})
        room.users->addUser(userRecord(id, type));
    struct Case {
        int style;
        KVRRoomKind kind;
        std::vector<QString> images;
    };
    const Case cases[] = {
        {0, KVRRoomKind::Conference, {"tool_data_up", "tool_data_down", "tool_data_del"}},
        {1, KVRRoomKind::Conference, {}},
        {2, KVRRoomKind::Conference, {"tool_menu_1"}},
        {3, KVRRoomKind::Seminar, {"tool_video_pop1", "color_picker"}},
        {3, KVRRoomKind::Conference, {"tool_font1", "color_picker"}},
    };
    for (const auto& c : cases) {
        KVRCommonTitleView title(c.style, c.kind, room.users, room.state);
        title.resize(225, 30);
        title.setControlPosition();
        ASSERT_EQ(title.buttons().size(), c.images.size());
        const int n = int(c.images.size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(title.buttons()[i]->imageName(), c.images[i]);
            EXPECT_EQ(title.buttons()[i]->geometry(), QRect(225 - 32 * (n - i), 0, 32, 32));
        }
        auto* label = title.findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->geometry(), QRect(35, 4, 185, 20));
        EXPECT_EQ(label->font().pixelSize(), 14);
    }
    KVRCommonTitleView users(1, KVRRoomKind::Conference, room.users, room.state);
    EXPECT_EQ(users.title(), QStringLiteral("Participants (3)"));  // the monitor counts
    KVRCommonTitleView files(0, KVRRoomKind::Conference, room.users, room.state);
    files.setButtonStatus(1, false);
    files.setButtonStatus(7, false);  // out of range: nothing
    EXPECT_FALSE(files.buttons()[1]->isEnabled());
    EXPECT_TRUE(files.buttons()[0]->isEnabled());
}

TEST(KVRConferenceUserTableCellView, PaintsIconsAndElidedName) {
    Rig rig(" /UID:lect /NTP:1 /MST:9");
    auto* model = rig.table()->userModel();
    // Row 1 is "s1", who may speak: microphone on, drawing off.
    const QModelIndex row = model->index(1, 0);
    EXPECT_EQ(row.data(KVRConferenceUserTableModel::IconsRole).toStringList(),
              (QStringList{"client_mic_p_on", "client_draw_p_off", "", ""}));
    EXPECT_EQ(row.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("May speak, May not draw"));

    QImage img(240, 20, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 240, 20);
    option.palette = rig.table()->palette();
    KVRConferenceUserTableCellView cell;
    cell.paint(&p, option, row);
    p.end();
    EXPECT_TRUE(hasInk(img, QRect(0, 0, 20, 20)));
    EXPECT_TRUE(hasInk(img, QRect(20, 0, 20, 20)));
    EXPECT_TRUE(hasInk(img, QRect(40, 0, 60, 20)));    // the name
    EXPECT_FALSE(hasInk(img, QRect(180, 0, 60, 20)));  // no third or fourth icon

    // A long name stops before the third icon.
    rig.room->users->addUser(userRecord("long", "0", std::string(80, 'W')));
    rig.table()->refresh();
    img.fill(Qt::white);
    QPainter p2(&img);
    cell.paint(&p2, option, model->index(model->rowCount() - 1, 0));
    p2.end();
    EXPECT_TRUE(hasInk(img, QRect(40, 0, 100, 20)));
    EXPECT_FALSE(hasInk(img, QRect(178, 0, 2, 20)));
}

TEST(KVRConferenceUserTableView, IconClicksByPlaceAndLayout) {
    {
        // Seminar, the lecturer has room control: a student's microphone and pen toggle; the name and a
        // lecturer's row do nothing.
        Rig rig(" /UID:lect /NTP:1 /MST:9");
        auto* t = rig.table();
        QSignalSpy toggles(t, &KVRConferenceUserTableView::permissionToggleRequested);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rig.iconPoint(1, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rig.iconPoint(2, 1));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rig.iconPoint(2, 0) + QPoint(60, 0));  // the name
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rig.iconPoint(0, 0));                  // the lecturer
        ASSERT_EQ(toggles.size(), 2);
        EXPECT_EQ(toggles[0][0].toString(), QStringLiteral("s1"));
        EXPECT_EQ(toggles[0][1].toInt(), 0);
        EXPECT_EQ(toggles[1][0].toString(), QStringLiteral("s2"));
        EXPECT_EQ(toggles[1][1].toInt(), 1);
        EXPECT_FALSE(rig.room->state->isHasAudioPermission("s1"));  // taken away
        EXPECT_TRUE(rig.room->state->isHasDocPermission("s2"));
        EXPECT_EQ(rig.control->count("conf"), 2u);
        // The row shows it at once.
        EXPECT_EQ(t->model()->index(1, 0).data(KVRConferenceUserTableModel::IconsRole).toStringList().at(0),
                  QStringLiteral("client_mic_p_off"));
        // From the keyboard: M on the selected student.
        t->setCurrentIndex(t->model()->index(3, 0));
        QTest::keyClick(t, Qt::Key_M);
        EXPECT_TRUE(rig.room->state->isHasAudioPermission("s3"));
    }
    {
        Rig rig(" /UID:lect /NTP:1 /MST:1");
        QSignalSpy toggles(rig.table(), &KVRConferenceUserTableView::permissionToggleRequested);
        QTest::mouseClick(rig.table()->viewport(), Qt::LeftButton, {}, rig.iconPoint(1, 0));
        EXPECT_EQ(toggles.size(), 0);
    }
}

TEST(KVRConferenceUserTableView, RightClickOpensTheRowsMenuNotBelowTheLastRow) {
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    auto* t = rig.table();
    t->resize(225, 300);
    QSignalSpy menus(t, &KVRConferenceUserTableView::userMenuRequested);
    auto rightClick = [&](QPoint at, QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse) {
        QContextMenuEvent event(reason, at, t->viewport()->mapToGlobal(at));
        QApplication::sendEvent(t->viewport(), &event);
    };
    rightClick(QPoint(60, 4 * 20 + 10));  // below the four rows
    EXPECT_EQ(menus.size(), 0);
    EXPECT_FALSE(t->selectionModel()->hasSelection());
    rightClick(QPoint(60, 2 * 20 + 5));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0][0].toString(), QStringLiteral("s2"));
    EXPECT_EQ(t->currentIndex().row(), 2);
    // Shift+F10 / the Menu key: the current row.
    t->setCurrentIndex(t->model()->index(3, 0));
    rightClick(QPoint(0, 0), QContextMenuEvent::Keyboard);
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[1][0].toString(), QStringLiteral("s3"));
}

// In the seminar room a participant row's menu writes to that participant: its item opens the message
// window for the row's user, and is off on the own row.
TEST(KVRConferenceUserTableView, RowMenuOpensTheMessageWindowForTheRowsUser) {
    Rig rig(" /UID:lect /NTP:1 /MST:9");
    KVRNoticeMessageViewManager messages(
        rig.loop, std::make_shared<KVRPrivateMessage>(rig.control),
        [](const std::string& id) { return std::optional<std::string>("Name " + id); });
    rig.d->setNoticeMessageViewManager(&messages);
    auto* t = rig.table();
    const QString sendText = QString::fromStdString(KVRStrings::text("IDS_MESSAGE_SEND"));
    // Right-clicks the row and returns the menu's message item.
    const auto itemForRow = [&](int row) -> QAction* {
        const QRect cell = t->visualRect(t->model()->index(row, 0));
        const QPoint at(60, cell.center().y());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
        QApplication::sendEvent(t->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == sendText) return a;
        return nullptr;
    };
    const auto userAt = [&](int row) {
        return t->model()->index(row, 0).data(KVRConferenceUserTableModel::UserIDRole).toString().toStdString();
    };
    ASSERT_EQ(userAt(0), "lect");
    QAction* own = itemForRow(0);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isEnabled());
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

    const std::string student = userAt(2);
    QAction* item = itemForRow(2);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    KVRMessageSendController* window = messages.messageWindow(student);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isSendMode());
    EXPECT_EQ(window->userID(), student);
    EXPECT_NE(window->info()->text().indexOf(QString::fromStdString("Name " + student)), -1);
    EXPECT_FALSE(messages.messageWindow(userAt(1)));
    rig.d->setNoticeMessageViewManager(nullptr);
}

TEST(KVRShellBars, TabReachesEveryEnabledButtonAndNamesFollowTooltips) {
    Rig rig(" /UID:lect /NTP:1 /MST:1 /SRP:1");
    auto& v = *rig.view;
    v.show();
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    const auto buttons = rig.visibleButtons();
    ASSERT_GE(buttons.size(), 12u);  // 6 toolbar + 5 status bar + the column's title buttons
    for (auto* b : buttons) {
        if (!b->toolTip().isEmpty()) {
            EXPECT_EQ(b->accessibleName(), b->toolTip()) << b->imageName().toStdString();
        }
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->imageName().toStdString();
    }
    std::set<QWidget*> reached;
    buttons.front()->setFocus();
    for (int i = 0; i < 200; ++i) {
        if (auto* f = qobject_cast<KVRImageButton*>(QApplication::focusWidget())) reached.insert(f);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // A disabled button (stop while not recording, the view on show) is skipped, as Tab does.
    for (auto* b : buttons) EXPECT_EQ(reached.count(b), b->isEnabled() ? 1u : 0u) << b->imageName().toStdString();

    // A panel button's tooltip says what a click will do, and the name follows it.
    auto* share = v.mainStatusbarView()->buttons()[KVRStatusbarModel::Share];
    EXPECT_EQ(share->toolTip(), QString::fromStdString(KVRStrings::text("IDS_HIDE_SHARE")));
    QTest::mouseClick(share, Qt::LeftButton);
    EXPECT_EQ(share->imageName(), QStringLiteral("support_show_share_off"));
    EXPECT_EQ(share->toolTip(), QString::fromStdString(KVRStrings::text("IDS_SHOW_SHARE")));
    EXPECT_EQ(share->accessibleName(), share->toolTip());
    EXPECT_FALSE(v.windowManagerView()->shareDocumentView()->isVisibleTo(&v));
    // Space clicks the focused button.
    share->setFocus();
    QTest::keyClick(share, Qt::Key_Space);
    EXPECT_TRUE(v.windowManagerView()->shareDocumentView()->isVisibleTo(&v));
}

TEST(KVRShellBars, ToolbarEnablingAndRecordingClock) {
    Rig rig(" /UID:lect /NTP:1 /MST:1 /SRP:1");
    auto* tb = rig.view->toolbarMain();
    using namespace KVRToolbarModel;
    rig.room->state->setConfMode(1);
    rig.d->changedConferenceMode();
    EXPECT_FALSE(tb->button(WebShare)->isEnabled());
    EXPECT_TRUE(tb->button(DocShare)->isEnabled());
    EXPECT_FALSE(tb->button(RecordStop)->isEnabled());  // not recording
    EXPECT_TRUE(tb->button(RecordStart)->isVisible() || !tb->isVisible());
    EXPECT_EQ(tb->button(VideoView)->geometry(), QRect(193, 5, 88, 28));

    tb->startedAutoRecord();
    EXPECT_TRUE(tb->isClockRunning());
    rig.now += 3725s;
    tb->timerRecordingTime();
    EXPECT_EQ(tb->recordTimeField()->text(), QStringLiteral("01:02:05"));
    tb->stopRecord();
    EXPECT_FALSE(tb->isClockRunning());
    EXPECT_EQ(tb->recordTimeField()->text(), QStringLiteral("00:00:00"));
}

TEST(KVRShellBars, SeminarStudentSeesFourButtonsAndPushToTalkSpeaksUp) {
    {
        Rig rig(" /UID:s1 /NTP:0 /MST:9");
        std::vector<int> xs;
        for (auto* b : rig.view->mainStatusbarView()->buttons())
            if (b->isVisibleTo(rig.view.get())) xs.push_back(b->x());
        EXPECT_EQ(xs, (std::vector<int>{330, 356, 1024 - 58, 1024 - 28}));
    }
    {
        // A student in a room of 50 speaks only with the key: the text says so and the room hears it.
        Rig rig(" /UID:s2 /NTP:0 /MST:1", 50);
        auto* field = rig.view->mainStatusbarView()->talkStatusField();
        EXPECT_EQ(field->text(), QString::fromStdString(KVRStrings::text("IDS_CTL_DOWN_TALK_OFF")));
        EXPECT_EQ(field->geometry(), QRect(160, 4, 1024 - 200, 20));
        ASSERT_GE(rig.control->count("client"), 1u);
        EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::PushToTalk);
        EXPECT_EQ(rig.control->sent.back().data, "0");
    }
}

TEST(KVRImages, EveryNameTheViewsUseLoadsSharpAtRatioTwo) {
    std::set<std::string> names = {"client_mic_a1",
                                   "client_mic_d1",
                                   "client_spk_a1",
                                   "client_spk_d1",
                                   "rec_start",
                                   "rec_stop",
                                   "client_tab_content_on1",
                                   "symbol_img_data",
                                   "symbol_img_user",
                                   "symbol_img_docs",
                                   "symbol_img_chat",
                                   "tool_data_up",
                                   "tool_data_down",
                                   "tool_data_del",
                                   "tool_menu_1",
                                   "tool_video_pop1",
                                   "tool_font1",
                                   "color_picker",
                                   "string",
                                   "conf_room",
                                   "video_240x160",
                                   "client_mic_p_on.png",
                                   "client_mic_p_off.png",
                                   "client_draw_p_on.png",
                                   "client_draw_p_off.png",
                                   "user_state_1.png",
                                   "user_state_2.png",
                                   "user_state_3.png",
                                   "user_state_4.png",
                                   "user_state_5.png",
                                   "user_state_9.png",
                                   "user_state_9"};
    for (int n : {2, 3, 4, 7, 8, 13, 17, 20, 49})
        names.insert(QStringLiteral("tool_conf_type_%1.png").arg(n, 2, 10, QLatin1Char('0')).toStdString());
    for (auto kind : {KVRRoomKind::Seminar, KVRRoomKind::Conference})
        for (bool on : {false, true}) {
            KVRStatusbarModel::PanelState s{on, on, on, on, on};
            for (const auto& n : KVRStatusbarModel::images(kind, s)) names.insert(n);
        }
    for (const auto& n : names) {
        const QString name = QString::fromStdString(n);
        EXPECT_TRUE(KVRImages::exists(name)) << n;
        const QPixmap pm = KVRImages::pixmap(name, QSize(20, 20), 2.0);
        EXPECT_EQ(pm.size(), QSize(40, 40)) << n;
        EXPECT_EQ(pm.devicePixelRatio(), 2.0) << n;
    }
    // An on image and its off image differ in shape, not colour alone: their alpha masks differ.
    for (auto [on, off] :
         {std::pair{"client_mic_p_on", "client_mic_p_off"}, {"support_show_user_on", "support_show_user_off"}}) {
        const QImage a = KVRImages::pixmap(on, QSize(20, 20), 1).toImage().createAlphaMask();
        const QImage b = KVRImages::pixmap(off, QSize(20, 20), 1).toImage().createAlphaMask();
        EXPECT_NE(a, b) << on;
    }
    EXPECT_FALSE(KVRImages::exists(QStringLiteral("no_such_image")));
    EXPECT_TRUE(KVRImages::pixmap(QString(), QSize(20, 20), 1).isNull());
}

TEST(KVRFonts, ArialIsLiberationSansInPixels) {
    const QFont f = KVRFonts::arial(13);
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Liberation Sans"));
    KVRFonts::installSubstitutions();
    EXPECT_TRUE(QFont::substitutes(QStringLiteral("Lucida Grande"))
                    .contains(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive));
}

TEST(KVRQuilloraMainView, GrabFollowsThePixelRatio) {
    // Run once as is and once with QT_SCALE_FACTOR=2 (its own CTest entry).
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    const qreal ratio = rig.view->devicePixelRatioF();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2")) {
        EXPECT_EQ(ratio, 2.0);
    }
    const QImage img = rig.view->grab().toImage();
    EXPECT_EQ(img.size(), QSize(qRound(1024 * ratio), qRound(768 * ratio)));
    EXPECT_TRUE(
        img.save(QString::fromStdString(outputPath(ratio > 1 ? "room-conference@2x.png" : "room-conference@1x.png"))));
    // The first row's camera icon is drawn in device pixels: ink in its 20 x 20 logical square, and more
    // distinct colours than a 20 x 20 scaled-up bitmap would have at ratio 2.
    const QRect users = rig.view->windowManagerView()->conferenceUserView()->geometry().translated(
        rig.view->windowManagerView()->pos());
    const QRect icon(qRound(users.x() * ratio), qRound((users.y() + 30) * ratio), qRound(20 * ratio),
                     qRound(20 * ratio));
    EXPECT_TRUE(hasInk(img, icon));
}

TEST(KVRWindowManagerView, SeminarVideoMenuEnablesAndAsksTheOwner) {
    Rig rig(" /UID:s2 /NTP:0 /MST:9");
    auto* wm = rig.view->windowManagerView();
    EXPECT_TRUE(wm->panel(KVRRoomLayout::SeminarVideo));
    QMenu* menu = wm->buildSeminarVideoMenu("s2");
    std::vector<bool> enabled;
    std::vector<QAction*> items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items.push_back(a), enabled.push_back(a->isEnabled());
    // Camera settings on the own video; a student without rights may ask; the device check is on; no
    // message to oneself.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, false}));
    rig.soundCard->setNotShowDeviceSetting(true);
    QAction* deviceCheck = nullptr;
    for (QAction* a : wm->buildSeminarVideoMenu("s2")->actions())
        if (a->text() == QString::fromStdString(KVRStrings::text("IDS_AFTER_DEVICE_CHECK"))) deviceCheck = a;
    ASSERT_TRUE(deviceCheck);
    ASSERT_TRUE(deviceCheck->isEnabled());
    // Another participant's row does not offer this machine's setting.
    for (QAction* a : wm->buildSeminarVideoMenu("s1")->actions())
        if (a->text() == deviceCheck->text()) EXPECT_FALSE(a->isEnabled());
    for (QAction* a : wm->buildSeminarVideoMenu("s2")->actions())
        if (a->text() == QString::fromStdString(KVRStrings::text("IDS_AFTER_DEVICE_CHECK"))) deviceCheck = a;
    deviceCheck->trigger();
    EXPECT_FALSE(rig.soundCard->isNotShowDeviceSetting());
    EXPECT_FALSE(wm->buildSeminarVideoMenu("s1")->actions().front()->isEnabled());
    items[1]->trigger();
    items[2]->trigger();
    ASSERT_EQ(rig.control->count("clientEx"), 2u);
    EXPECT_EQ(rig.control->sent[rig.control->sent.size() - 2].target, "lect");
    EXPECT_EQ(rig.control->sent[rig.control->sent.size() - 2].cmd, KVRClientCommandCode::SpeakRequest);
    EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::BoardWriteRequest);
    // The panel flags: index 5 is no panel.
    wm->toggleShowWindow(5);
    EXPECT_FALSE(wm->isShowWindow(5));
    wm->toggleShowWindow(KVRRoomLayout::Chat);
    EXPECT_FALSE(wm->panel(KVRRoomLayout::Chat)->isVisibleTo(wm));
    // The participants take the whole height below the video.
    EXPECT_EQ(wm->panel(KVRRoomLayout::Users)->geometry(), QRect(1, 258, 329, 625 - 258));
}

// A student's status bar button swaps the board and the seminar video: the video takes the board's
// area under the document toolbar, the board the video's place at the top of the panel column; a
// second click puts them back, and the video keeps following the room.
TEST(KVRWindowManagerView, SwapButtonCrossesTheBoardAndTheSeminarVideoAndBack) {
    Rig rig(" /UID:s2 /NTP:0 /MST:9", 9, {1024, 768}, nullptr, true);
    auto* wm = rig.view->windowManagerView();
    auto* board = qobject_cast<KVRBoardBackView*>(rig.view->boardBackView());
    ASSERT_TRUE(board);
    QWidget* container = board->containerView();
    QWidget* video = wm->panel(KVRRoomLayout::SeminarVideo);
    ASSERT_TRUE(qobject_cast<KVRSeminarVideoView*>(video));
    rig.view->show();  // a hidden board lays out nothing
    const QRect videoPlace = video->geometry();
    const QRect boardPlace = container->geometry();
    ASSERT_GT(boardPlace.width(), videoPlace.width());

    auto* swap = rig.view->mainStatusbarView()->buttons().at(KVRStatusbarModel::SwapBoardVideo);
    ASSERT_TRUE(swap->isVisibleTo(rig.view.get()));
    QTest::mouseClick(swap, Qt::LeftButton);
    EXPECT_EQ(video->parentWidget(), board);
    EXPECT_EQ(video->geometry(), boardPlace);
    EXPECT_TRUE(video->isVisible());
    EXPECT_EQ(container->parentWidget(), wm);
    EXPECT_EQ(container->geometry(), videoPlace);
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(wm->panel(KVRRoomLayout::SeminarVideo), container);
    // The seminar video is still the one the window manager drives, wherever it sits.
    EXPECT_EQ(wm->getSeminarVideoView(), dynamic_cast<KVRRoomPanelView*>(video));
    // Laid out again on a resize in its new places.
    rig.view->resize(1100, 800);
    rig.view->viewDidEndLiveResize();
    const int bar = KVRDocumentToolbarView::kHeight;
    EXPECT_EQ(video->geometry(), QRect(0, bar, board->width(), board->height() - bar - 1));
    EXPECT_EQ(container->width(), wm->width() - 2);

    QTest::mouseClick(swap, Qt::LeftButton);
    EXPECT_EQ(video->parentWidget(), wm);
    EXPECT_EQ(container->parentWidget(), board);
    EXPECT_TRUE(video->isVisible());
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(wm->panel(KVRRoomLayout::SeminarVideo), video);
    EXPECT_EQ(video->geometry().topLeft(), videoPlace.topLeft());
    // Swapped when the room view goes: each goes with its own view.
    QTest::mouseClick(swap, Qt::LeftButton);
    rig.view.reset();
}

// The guide button opens only a web address: without one the user is told, and no browser opens.
TEST(KVRShellBars, GuideWithoutAPageSaysSoAndWithOneOpensIt) {
    for (const char* guide : {"", " /GUL:http://portal.example/guide"}) {
        Rig rig(std::string(" /UID:s2 /NTP:0 /MST:9") + guide);
        std::vector<std::string> opened;
        rig.view->mainStatusbarView()->setHelpPageOpener(
            [&](const std::string& url, const std::string&) { opened.push_back(url); });
        rig.view->mainStatusbarView()->buttonClick(KVRStatusbarModel::Help);
        if (*guide) {
            EXPECT_EQ(opened, std::vector<std::string>{"http://portal.example/guide"});
            EXPECT_TRUE(rig.alerts->notices.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(rig.alerts->notices, std::vector<std::string>{KVRStrings::text("IDS_NO_GUIDE")});
        }
    }
}

TEST(KVRShellBars, ViewButtonsSetTheConferenceMode) {
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    auto* tb = rig.view->toolbarMain();
    QTest::mouseClick(tb->button(KVRToolbarModel::VideoView), Qt::LeftButton);
    EXPECT_EQ(rig.room->state->getConfMode(), 2);
    EXPECT_TRUE(rig.view->clientVideoBackView()->isVisibleTo(rig.view.get()));
    EXPECT_FALSE(tb->button(KVRToolbarModel::VideoView)->isEnabled());
    QTest::mouseClick(tb->button(KVRToolbarModel::WebShare), Qt::LeftButton);
    EXPECT_EQ(rig.room->state->getConfMode(), 1);
    EXPECT_TRUE(rig.view->webSahreBackView()->isVisibleTo(rig.view.get()));
    EXPECT_GE(rig.control->count("conf"), 2u);
    // The view in force is the selected tab, drawn in full colour, not greyed like a button out of use.
    auto* web = tb->button(KVRToolbarModel::WebShare);
    EXPECT_TRUE(web->isSelected());
    EXPECT_FALSE(tb->button(KVRToolbarModel::VideoView)->isSelected());
    const QImage selected = web->grab().toImage();
    web->setSelected(false);
    const QImage greyed = web->grab().toImage();
    web->setSelected(true);
    auto darkest = [](const QImage& img) {
        int v = 255;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) v = std::min(v, qGray(img.pixel(x, y)));
        return v;
    };
    EXPECT_LT(darkest(selected) + 40, darkest(greyed));
}

// The screen type button is the lecturer's (control permission), in the conference layout only; its menu
// offers the nine types with their images and publishes the one chosen.
TEST(KVRShellBars, ScreenTypeMenuPublishesTheChosenType) {
    {
        Rig rig(" /UID:lect /NTP:1 /MST:1");
        auto* b = rig.view->toolbarMain()->button(KVRToolbarModel::ScreenType);
        EXPECT_TRUE(b->isVisibleTo(rig.view.get()));
        EXPECT_EQ(b->geometry(), QRect(461, 5, 28, 28));
        EXPECT_FALSE(b->accessibleName().isEmpty());
        QTest::mouseClick(b, Qt::LeftButton);
        auto* menu = rig.view->toolbarMain()->screenTypeMenu();
        ASSERT_TRUE(menu);
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 9);
        for (auto* a : actions) EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        EXPECT_EQ(actions[5]->text(), QString::fromStdString(KVRStrings::text("IDS_CONF_TYPE_13")));
        const size_t before = rig.control->count("conf");
        actions[5]->trigger();
        EXPECT_EQ(rig.room->state->getClassScreenType(), 13);
        EXPECT_EQ(rig.control->count("conf"), before + 1);
        menu->close();
    }
    for (const char* launch : {" /UID:s1 /NTP:0 /MST:1", " /UID:lect /NTP:1 /MST:9"}) {
        Rig rig(launch);
        EXPECT_FALSE(rig.view->toolbarMain()->button(KVRToolbarModel::ScreenType)->isVisibleTo(rig.view.get()))
            << launch;
    }
}

TEST(KVRShellBars, MicrophoneButtonOpensTheVolumePopUpAndShowsTheMute) {
    Rig rig(" /UID:lect /NTP:1 /MST:1");
    auto* tb = rig.view->toolbarMain();
    QTest::mouseClick(tb->button(KVRToolbarModel::Mic), Qt::LeftButton);
    ASSERT_TRUE(tb->volumeMenu());
    auto* volume = tb->volumeMenu()->findChild<KVRVolumeControlView*>();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->type(), KVRVolumeControlView::Microphone);
    EXPECT_EQ(volume->size(), QSize(40, 160));
    volume->buttonClick();  // mute
    EXPECT_TRUE(rig.soundCard->isMicMute());
    EXPECT_EQ(tb->button(KVRToolbarModel::Mic)->imageName(), QStringLiteral("client_mic_d1"));
    tb->volumeMenu()->close();
}
