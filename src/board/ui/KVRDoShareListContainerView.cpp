/*
 * Builds the tree of shared board contents from the share file manager. refresh clears the tree
 * and adds one group item per title, each holding a KVRDocShareListCellView per file name the
 * manager gives. Activating a row and the right-click menu both check mayControl first and then
 * only call the Actions callbacks; the view never changes the contents itself. After a delete made
 * through the menu, the list is rebuilt from the manager and shareCurrentContent is called.
 */
#include "board/ui/KVRDoShareListContainerView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>

#include "app/KVRStrings.h"
#include "board/KVRBoardShareFileInfo.h"
#include "board/KVRBoardShareFileManager.h"
#include "room/KVRCurrentConferenceInfo.h"

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Only the first "%@" of the localized text is replaced by value; a text without one comes back
// unchanged.
std::string formatted(const std::string& key, const std::string& value) {
    std::string text = KVRStrings::text(key);
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Non-whiteboard rows are told apart by their lower-cased suffix, so "Photo.JPG" gets the picture
// icon and "notes.pdf" the contents-view icon.
QIcon iconFor(const std::string& fileName, bool whiteboard) {
    QStyle* style = QApplication::style();
    if (whiteboard) return style->standardIcon(QStyle::SP_FileIcon);
    const QString ext = QFileInfo(qs(fileName)).suffix().toLower();
    static const QStringList pictures{"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff"};
    if (pictures.contains(ext)) return style->standardIcon(QStyle::SP_DesktopIcon);
    return style->standardIcon(QStyle::SP_FileDialogContentsView);
}

// The group delete item's key is a phrase of the table itself.
const char* const kDeleteGroupKey = "모두 삭제(%@)";
}  // namespace

// Page rows ---------------------------------------------------------------------------------------------------

KVRDocShareListCellView::KVRDocShareListCellView(QTreeWidgetItem* group, const KVRBoardShareFileManager& manager,
                                                 const std::string& title, const std::string& fileName)
    : QTreeWidgetItem(group), title_(title), fileName_(fileName) {
    // A file name the manager has no page for shows "Unknown" rather than a label.
    auto content = manager.getPageFromFilename(fileName);
    setText(0, content ? qs(label(title, content->getPageTitle())) : QStringLiteral("Unknown"));
    setIcon(0, iconFor(fileName, isWhiteboard()));
}

bool KVRDocShareListCellView::isWhiteboard() const { return title_ == KVRBoardShareFileInfo::kWhiteboard; }

std::string KVRDocShareListCellView::label(const std::string& title, const std::string& pageTitle) {
    if (title == "Image" || title == "Webpage") return pageTitle;
    // "Page 007": the number from the sixth character on; a title that has none reads as 0.
    long long n = 0;
    // Reading stops at the first non-digit or once n reaches 1000000000, so at most ten digits are
    // read and n stays well inside long long; "Page 12a" gives 12.
    for (size_t i = 5; i < pageTitle.size() && pageTitle[i] >= '0' && pageTitle[i] <= '9' && n < 1000000000; ++i)
        n = n * 10 + (pageTitle[i] - '0');
    std::string text = KVRStrings::text("IDS_DOCPAGE_INDEX");
    // Only the first "%d" is replaced, and the number has no leading zeros, so "007" shows as 7.
    if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

// The list -------------------------------------------------------------------------------------------------------

KVRDoShareListContainerView::KVRDoShareListContainerView(std::shared_ptr<KVRBoardShareFileManager> manager,
                                                         KVRRoomState room, Actions actions, QWidget* parent)
    : QTreeWidget(parent), manager_(std::move(manager)), room_(std::move(room)), actions_(std::move(actions)) {
    setHeaderHidden(true);
    setColumnCount(1);
    // No expand arrows and no collapsing, so groups stay as the expandAll at the end of refresh
    // leaves them.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { activated(item); });
    refresh();
}

bool KVRDoShareListContainerView::mayControl() const {
    const auto& state = room_.state;
    return state && state->getConfMode() == 0 && state->isClassDocuemntCtrlPermission();
}

void KVRDoShareListContainerView::refresh() {
    // clear deletes every row, so nothing may keep a KVRDocShareListCellView pointer across a
    // refresh.
    clear();
    if (!manager_) return;
    QFont groupFont(QStringLiteral("Arial"));
    groupFont.setPointSize(12);
    for (const auto& title : manager_->getDocumentTitleListEx()) {
        auto* group = new QTreeWidgetItem(this);
        group->setText(0, qs(title));
        group->setFont(0, groupFont);
        // Groups are enabled but not selectable, so selection and activation only land on page
        // rows.
        group->setFlags(Qt::ItemIsEnabled);
        const size_t count = manager_->getDocumentCountInTitleEx(title);
        for (size_t i = 0; i < count; ++i)
            if (auto file = manager_->getDocumentFilenameAtEx(title, i))
                new KVRDocShareListCellView(group, *manager_, title, *file);
    }
    expandAll();
}

void KVRDoShareListContainerView::activated(QTreeWidgetItem* item) {
    auto* row = dynamic_cast<KVRDocShareListCellView*>(item);
    // Group items fail the cast and stop here; the permission is checked at activation time, since
    // it can change after the rows were built.
    if (!row || !mayControl() || !actions_.selectedContent) return;
    actions_.selectedContent(row->fileName());
}

QMenu* KVRDoShareListContainerView::makeMenu(KVRDocShareListCellView* row, QWidget* parent) {
    if (!row || !mayControl()) return nullptr;
    auto* menu = new QMenu(parent);
    // Title and file are copied because the delete handlers call refresh, which deletes row while
    // the handler is still running.
    const std::string title = row->title();
    const std::string file = row->fileName();
    // Deleting reorders the list under the menu; refresh and show what is active afterwards.
    auto after = [this] {
        refresh();
        if (actions_.shareCurrentContent) actions_.shareCurrentContent();
    };
    QAction* group = menu->addAction(qs(formatted(kDeleteGroupKey, title)), this, [this, title, after] {
        if (actions_.deleteContentGroup) actions_.deleteContentGroup(title);
        after();
    });
    menu->addSeparator();
    menu->addAction(qs(KVRStrings::text("IDS_MENU_CONTENTS_SAVE_DOCUMENT")));
    QAction* page =
        menu->addAction(qs(KVRStrings::text("IDS_MENU_CONTENTS_DELETE_DOCUMENT")), this, [this, title, file, after] {
            if (actions_.deleteContentPage) actions_.deleteContentPage(title, file);
            after();
        });
    // Whiteboard rows still get the menu, but both delete items are disabled.
    group->setEnabled(!row->isWhiteboard());
    page->setEnabled(!row->isWhiteboard());
    return menu;
}

void KVRDoShareListContainerView::contextMenuEvent(QContextMenuEvent* event) {
    // itemAt works in viewport coordinates, so the global position is mapped there; a click on
    // empty space or on a group opens no menu.
    auto* row = dynamic_cast<KVRDocShareListCellView*>(itemAt(viewport()->mapFromGlobal(event->globalPos())));
    if (!row || !mayControl()) return;
    setCurrentItem(row);
    QMenu* menu = makeMenu(row, this);
    // popup returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
