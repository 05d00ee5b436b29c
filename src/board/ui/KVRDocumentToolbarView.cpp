/*
 * Builds the document toolbar, keeping each QToolButton in buttons_ under its tag. Most clicks go
 * straight to the room's dispatcher, and tool buttons set the drawing tool through selectTool. The
 * pen, figure and eraser menus swap their button's icon to the chosen tool. The enabled state of
 * every button comes from controlStatus, which maps the current enabled flags and the
 * participant's standing to new flags; it runs at construction and again in startConference.
 * startConference also starts a three-second timer that fits the zoom to the page width and picks
 * the pen; the destructor cancels the timer if it is still pending.
 */
#include "board/ui/KVRDocumentToolbarView.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "app/KVRStrings.h"
#include "board/KVRBoardZoom.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawingTool.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRThreadCheck.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "shell/ui/KVRImages.h"

namespace {
using namespace KVRDocumentToolbarStatus;
QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
QString zoomLabel(int64_t index) {
    const auto label = KVRBoardZoom::entry(index).label;
    return QString::fromStdString(KVRStrings::text(std::string(label)));
}
// The image a tool shows on its menu's button.
const char* toolImage(int64_t tool) {
    switch (tool) {
        case ToolPointer: return "tool_pointer1";
        case DrawModePen: return "tool_pen1";
        case DrawModeHighlightPen: return "tool_high_pen1";
        case DrawModeMark: return "tool_marking1";
        case DrawModeLine: return "tool_line1";
        case DrawModeRect: return "tool_rect1";
        case DrawModeRectFill: return "tool_rect_fill1";
        case DrawModeCircle: return "tool_circle1";
        case DrawModeCircleFill: return "tool_circle_fill1";
        case DrawModeEraserPen: return "tool_eraser1";
        case DrawModeEraserRect: return "tool_eraser_part1";
        case DrawModeRemove: return "tool_eraser_object1";
        default: return nullptr;
    }
}
constexpr int64_t kClearAll = -1;  // the eraser menu's clear-all item: an action, not a tool
}  // namespace

KVRDocumentToolbarView::KVRDocumentToolbarView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop,
                                               QWidget* parent)
    : QWidget(parent), room_(room), runLoop_(std::move(runLoop)) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(2);
    // The dispatcher as it is now is captured by each lambda, and each click checks it for null
    // before use.
    auto d = room_.dispatcher;

    connect(addButton(NewBoard, "tool_new1", "IDS_NEW_BOARD"), &QToolButton::clicked, this, [d] {
        if (d) d->addNewWhiteboard();
    });
    // The menu's parent is the button, so it is deleted with the button; InstantPopup from
    // addButton makes a click open it at once.
    auto* open = new QMenu(addButton(OpenDocument, "tool_file_local1", "IDS_OPEN_DOC"));
    open->addAction(text("IDS_TOOL_FILE_LOCAL"), this, [d] {
        if (d) d->openLocalContent();
    });
    open->addAction(text("IDS_TOOL_FILE_SERVER"), this, [d] {
        if (d) d->openServerContent();
    });
    buttons_[OpenDocument]->setMenu(open);
    connect(addButton(Save, "tool_save1", "IDS_SAVE"), &QToolButton::clicked, this, [d] {
        if (d) d->saveContent();
    });
    connect(addButton(Print, "tool_print1", "IDS_PRINT"), &QToolButton::clicked, this, [d] {
        if (d) d->printContent();
    });
    connect(addButton(Capture, "tool_cap_rect1", "IDS_CAPTURE"), &QToolButton::clicked, this, [d] {
        if (d) d->captureScreenToBoard();
    });
    connect(addButton(Undo, "tool_undo1", "IDS_UNDO"), &QToolButton::clicked, this, [d] {
        if (d) d->undoContent();
    });
    connect(addButton(Redo, "tool_redo1", "IDS_REDO"), &QToolButton::clicked, this, [d] {
        if (d) d->redoContent();
    });
    // Move and text are plain buttons that select their tool, while pen, figure and eraser get
    // their menus below.
    connect(addButton(MoveObject, "tool_obj_move1", "IDS_GOTO"), &QToolButton::clicked, this,
            [this] { selectTool(DrawModeMove); });
    addButton(Pen, "tool_pointer1", "IDS_PEN");
    toolMenu(
        Pen,
        {{"IDS_TOOL_CURSOR", ToolPointer}, {"IDS_TOOL_PEN", DrawModePen}, {"IDS_TOOL_HIGH_PEN", DrawModeHighlightPen}});
    connect(addButton(Text, "tool_text1", "IDS_INSERT_TEXT_BOX"), &QToolButton::clicked, this,
            [this] { selectTool(DrawModeText); });
    addButton(Figure, "tool_line1", "IDS_FIGURE");
    toolMenu(Figure, {{"IDS_TOOL_MARKING", DrawModeMark},
                      {"IDS_TOOL_LINE", DrawModeLine},
                      {"IDS_TOOL_RECT", DrawModeRect},
                      {"IDS_TOOL_RECT_FILL", DrawModeRectFill},
                      {"IDS_TOOL_CIRCLE", DrawModeCircle},
                      {"IDS_TOOL_CIRCLE_FILL", DrawModeCircleFill}});
    addButton(Eraser, "tool_eraser1", "IDS_ERASER");
    toolMenu(Eraser, {{"IDS_TOOL_ERASER", DrawModeEraserPen},
                      {"IDS_TOOL_ERASER_PART", DrawModeEraserRect},
                      {"IDS_TOOL_ERASER_OBJ", DrawModeRemove},
                      {"IDS_TOOL_ERASER_ALL", kClearAll}});
    connect(addButton(Color, "tool_color1", "IDS_INSERT_COLOR"), &QToolButton::clicked, this, [this] {
        const auto& c = room_.drawingTool->getPenColor();
        const QColor chosen =
            QColorDialog::getColor(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)), this);
        // A cancelled dialog gives an invalid color and leaves the pen as it was; the new color
        // always gets alpha 1.
        if (chosen.isValid()) room_.drawingTool->setPenColor({chosen.redF(), chosen.greenF(), chosen.blueF(), 1});
    });
    auto* widths = new QMenu(addButton(LineWidth, "tool_line_size1", "IDS_INSERT_LINE_STYLE"));
    const char* widthLabels[] = {"   1/4 pt",   "   1/2 pt",   "   3/4 pt",  "   1 pt",
                                 "   1 1/2 pt", "   2 1/4 pt", "   3 1/2 pt"};
    // Item i sets line width i + 1, so "1/4 pt" is width 1 and "3 1/2 pt" is width 7.
    for (int i = 0; i < 7; ++i)
        widths->addAction(QString::fromLatin1(widthLabels[i]), this,
                          [this, i] { room_.drawingTool->setLineWidth(i + 1); });
    buttons_[LineWidth]->setMenu(widths);
    // The zoom button has no tooltip; setZoomButton writes the current zoom's label as its text.
    auto* zoom = addButton(Zoom, "zoom_button", nullptr);
    zoom->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    zoom->setMenu(new QMenu(zoom));
    rebuildZoomMenu();
    row->addStretch(1);

    showActiveTool();
    if (d) registration_ = d->hold(&KVRConferenceEventHandler::setDelegateDocumentToolbarView, this);
    // setControlStatus reads the enabled flag of every tag, so it runs only after all the buttons
    // exist; it also fills in the zoom button.
    setControlStatus();
}

KVRDocumentToolbarView::~KVRDocumentToolbarView() {
    // The pending timer's callback uses this, so it is cancelled before the toolbar goes away.
    if (startTimer_ && runLoop_) runLoop_->cancelTimer(*startTimer_);
}

QToolButton* KVRDocumentToolbarView::addButton(size_t tag, const char* image, const char* tooltip) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("docTool%1").arg(tag));
    b->setIcon(KVRImages::icon(QString::fromLatin1(image)));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    if (tooltip) b->setToolTip(text(tooltip));
    layout()->addWidget(b);
    buttons_[tag] = b;
    return b;
}

QMenu* KVRDocumentToolbarView::toolMenu(size_t tag, std::initializer_list<std::pair<const char*, int64_t>> items) {
    auto* menu = new QMenu(buttons_[tag]);
    for (const auto& item : items) {
        const char* label = item.first;
        const int64_t tool = item.second;
        // kClearAll is checked before toolImage, which has no image for it.
        const char* image = tool == kClearAll ? "tool_eraser_all1" : toolImage(tool);
        auto* action = menu->addAction(KVRImages::icon(QString::fromLatin1(image)), text(label));
        action->setObjectName(QString::fromLatin1(label));
        connect(action, &QAction::triggered, this, [this, tag, tool] {
            // Clear all only calls the dispatcher and returns, leaving both the button icon and
            // the current tool as they were.
            if (tool == kClearAll) {
                if (room_.dispatcher) room_.dispatcher->clearAllData();
                return;
            }
            buttons_[tag]->setIcon(KVRImages::icon(QString::fromLatin1(toolImage(tool))));
            selectTool(tool);
        });
    }
    buttons_[tag]->setMenu(menu);
    return menu;
}

void KVRDocumentToolbarView::selectTool(int64_t tool) {
    // The tool is set first, so that showActiveTool and the dispatcher's changedContentTool both
    // see the new one.
    room_.drawingTool->setToolEx(tool);
    showActiveTool();
    if (room_.dispatcher) room_.dispatcher->changedContentTool();
}

void KVRDocumentToolbarView::showActiveTool() {
    // When toolButton gives no tag for the active tool, none of the five buttons is checked.
    const auto active = toolButton(room_.drawingTool->getTool());
    for (size_t tag : {MoveObject, Pen, Text, Figure, Eraser}) {
        buttons_[tag]->setCheckable(true);
        buttons_[tag]->setChecked(active && *active == tag);
    }
}

bool KVRDocumentToolbarView::hasDocControl() const {
    // Only the permission counts here, not the conference mode.
    return room_.room.state && room_.room.state->isClassDocuemntCtrlPermission();
}

void KVRDocumentToolbarView::chooseZoom(int64_t index, bool publish) {
    room_.drawingTool->setZoomIndex(index);
    // Only a zoom the room hears goes into the room's state: a local one written there would make the next
    // published state (a right granted, say) look like a zoom change and undo it.
    if (room_.room.state && publish) room_.room.state->setZoomValueByIndex(index);
    if (room_.dispatcher) {
        if (publish) room_.dispatcher->sendConfInfo();
        // changedContentZoom is called for local and published zooms alike; only sendConfInfo
        // depends on publish.
        room_.dispatcher->changedContentZoom();
    }
    setZoomButton();
}

void KVRDocumentToolbarView::startConference() {
    // The room's owner and rights are known from here on, not when the toolbar was made.
    setControlStatus();
    // A second call while the timer is pending, or a call without a run loop, only refreshes the
    // control status.
    if (!runLoop_ || startTimer_) return;
    startTimer_ = runLoop_->startTimer(std::chrono::seconds(3), false, [this] {
        startTimer_.reset();
        // Everyone sees the width fitted; only a participant who controls the documents tells the room,
        // so students entering late never overwrite the lecturer's zoom.
        chooseZoom(KVRBoardZoom::kFitWidth, hasDocControl());
        // selectTool does not touch icons (only the menu items do), so the pen button's icon is
        // set here by hand.
        buttons_[Pen]->setIcon(KVRImages::icon(QStringLiteral("tool_pen1")));
        selectTool(DrawModePen);
    });
}

void KVRDocumentToolbarView::rebuildZoomMenu() {
    QMenu* menu = buttons_[Zoom]->menu();
    menu->clear();
    // Seminar rooms may get a different set of zoom items from menuIndexes.
    const bool seminar = room_.dispatcher && room_.dispatcher->isQuilloraSeminarType();
    const int64_t current = room_.drawingTool->getZoom();
    for (int64_t index : KVRBoardZoom::menuIndexes(seminar)) {
        auto* action = menu->addAction(zoomLabel(index), this, [this, index] { chooseZoom(index, true); });
        // The current zoom's item is disabled, so the zoom cannot be chosen again to the same
        // value.
        action->setEnabled(index != current);
    }
}

void KVRDocumentToolbarView::setZoomButton() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    buttons_[Zoom]->setText(zoomLabel(room_.drawingTool->getZoom()));
    rebuildZoomMenu();
}

void KVRDocumentToolbarView::setControlStatus() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    Enabled current{};
    for (size_t tag = 0; tag < kButtonCount; ++tag) current[tag] = buttons_[tag]->isEnabled();
    const auto& state = room_.room.state;
    Standing s;
    s.monitor = state && state->isClassMonitor();
    s.drawPermission = state && state->isClassDocuemntDrawPermission();
    s.ownerOrAdmin = (room_.room.rooms && room_.room.rooms->isOwner()) || (state && state->isClassAdmin());
    // Each button's next state is worked out from its current flag and the standing, then applied
    // to every tag.
    const Enabled next = controlStatus(current, s);
    for (size_t tag = 0; tag < kButtonCount; ++tag) buttons_[tag]->setEnabled(next[tag]);
    // The zoom label and menu are refreshed too, since the menu depends on the dispatcher's
    // seminar type.
    setZoomButton();
}

void KVRDocumentToolbarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(224, 224, 232));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
}
