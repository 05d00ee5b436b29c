#pragma once
// The list of the room's board contents: one row per group (title), always expanded into its pages.
// With document control in the normal conference mode a double click shows a page to everyone, and a
// right click offers deleting the page or its group. Otherwise it only displays. Main thread only.
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "room/KVRRoomState.h"

class KVRBoardShareFileManager;

// A page row: knows its content by title and file name.
class KVRDocShareListCellView : public QTreeWidgetItem {
public:
    KVRDocShareListCellView(QTreeWidgetItem* group, const KVRBoardShareFileManager& manager, const std::string& title,
                            const std::string& fileName);
    const std::string& title() const { return title_; }
    const std::string& fileName() const { return fileName_; }
    bool isWhiteboard() const;
    // "Page 007" → the label with 7; pictures and web pages show their own page title.
    static std::string label(const std::string& title, const std::string& pageTitle);

private:
    std::string title_;
    std::string fileName_;
};

class KVRDoShareListContainerView : public QTreeWidget {
    Q_OBJECT
public:
    // What the list asks of the room; the dispatcher's operations in the client.
    struct Actions {
        std::function<void(const std::string& fileName)> selectedContent;
        std::function<void(const std::string& title)> deleteContentGroup;
        std::function<void(const std::string& title, const std::string& fileName)> deleteContentPage;
        std::function<void()> shareCurrentContent;
    };

    KVRDoShareListContainerView(std::shared_ptr<KVRBoardShareFileManager> manager, KVRRoomState room, Actions actions,
                                QWidget* parent = nullptr);

    // Reloads the rows from the contents.
    void refresh();
    // Document control in conference mode 0: rows act, otherwise they only display.
    bool mayControl() const;
    // The menu a right click on `row` opens (the caller owns it); null for a group row or without control.
    QMenu* makeMenu(KVRDocShareListCellView* row, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void activated(QTreeWidgetItem* item);

    std::shared_ptr<KVRBoardShareFileManager> manager_;
    KVRRoomState room_;
    Actions actions_;
};
