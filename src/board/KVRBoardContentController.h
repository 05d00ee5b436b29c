#pragma once
// The content operations of the board: adding whiteboard and document pages, choosing the page every
// participant sees, following the announcements of others, deleting pages and groups, and fetching
// page images. It keeps the content list (KVRBoardShareFileManager) and the server's list in step and
// tells the page view what to show. The dispatcher forwards the room's content events here.
//
// Threads: main thread only; server requests block it, each for at most its time-out. Page downloads
// block it too unless a background fetch is given, which answers on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/KVRBoardShareFileManager.h"
#include "room/KVRRoomState.h"

class KVRAlerts;
class KVRBoardDocumentServer;
class KVRBoardPageView;
class KVRDrawObjectManager;

class KVRBoardContentController {
public:
    using Content = KVRBoardShareFileManager::Content;
    // The local path of a page image of the sub-room, fetched when not cached; nothing on failure.
    using Fetch = std::function<std::optional<std::string>(int64_t subRoomNo, const std::string& fileName)>;
    // The same off the main thread: `done` runs later, on the main thread.
    using FetchDone = std::function<void(std::optional<std::string> path)>;
    using BackgroundFetch = std::function<void(int64_t subRoomNo, const std::string& fileName, FetchDone done)>;

    // Announcement kinds of a content change.
    enum Kind : int64_t { Added = 0, Shown = 1, Deleted = 2 };
    static constexpr int kDocMessageContent = 19;

    // What else follows a change: the content list view, and the main window that comes to the front
    // when another participant changes the contents.
    struct Listeners {
        std::function<void()> contentsChanged;
        std::function<void()> bringToFront;
        // A page image is being fetched (true) or the fetch ended (false).
        std::function<void(bool)> fetching;
    };

    KVRBoardContentController(std::shared_ptr<KVRBoardShareFileManager> manager,
                              std::shared_ptr<KVRBoardDocumentServer> server, KVRRoomState room,
                              std::shared_ptr<KVRDrawObjectManager> drawObjects, std::shared_ptr<KVRAlerts> alerts,
                              Fetch fetch);

    // Not owned; the view unregisters with nullptr before it goes away.
    void setPageView(KVRBoardPageView* view) { view_ = view; }
    void setListeners(Listeners listeners) { listeners_ = std::move(listeners); }
    // Page images of shown contents are then fetched through `fetch` and shown when they arrive; the
    // latest choice wins over a fetch still under way.
    void setBackgroundFetch(BackgroundFetch fetch) { backgroundFetch_ = std::move(fetch); }
    bool isFetching() const { return fetching_; }

    // The room's contents from the server, once after entering (whiteboard page 1 at least).
    bool getList();

    // A new whiteboard page, registered, made active and shown; false when the server refused it
    // (the page then stays in the list, neither active nor shown).
    bool addNewWhiteboard();
    // Page `pageIndex` of the document at `orgFilename` whose page image is `filename`: a picture is
    // one "Image" page titled with its file name, another document a group of "Page %03d" pages.
    // Nothing when the page exists already or the server refused it.
    Content addNewContent(int64_t pageIndex, const std::string& orgFilename, const std::string& filename);
    Content addNewContentWithTitle(const std::string& title, const std::string& pageName, const std::string& filename);

    // Makes the content active and shows it.
    void selectedContent(const Content& content);
    bool selectedContent(const std::string& fileName);
    // Shows the active content: announced (with document control) or as received (not announced).
    bool shareCurrentContent();
    bool shareCurrentContentByRemote();
    // Announces the shown content as kind 1 and marks it active on the server, with document control.
    void sendShareContentInfo();

    // A received announcement.
    void documentChanged(int64_t kind, const std::string& title, const std::string& pageName,
                         const std::string& fileName);

    // Asked first; the server's answer to a delete is not awaited for success.
    void deleteContentGroup(const std::string& title);
    void deleteContentPage(const std::string& title, const std::string& fileName);

    // Fetches the page image of a document content (a whiteboard needs none) and records its path.
    bool downloadContent(KVRBoardShareFileInfo& content);

    Content shownContent() const { return shown_; }
    bool isSameGroup(const std::string& title) const;
    bool isSameContent(const std::string& title, const std::string& fileName) const;
    const std::shared_ptr<KVRBoardShareFileManager>& manager() const { return manager_; }

private:
    bool showActive(bool byRemote);
    void setFetching(bool fetching);
    bool setContent(const Content& content, bool byRemote);
    void sendDocDeleteInfo(const std::string& title, const std::string& pageTitle, const std::string& fileName);
    bool confirm(const std::string& key, const std::string& name);
    void notice(const std::string& text);
    void contentsChanged();
    int64_t subRoomNo() const;
    bool hasDocumentControl() const;
    bool isOwner() const;

    std::shared_ptr<KVRBoardShareFileManager> manager_;
    std::shared_ptr<KVRBoardDocumentServer> server_;
    KVRRoomState room_;
    std::shared_ptr<KVRDrawObjectManager> drawObjects_;
    std::shared_ptr<KVRAlerts> alerts_;
    Fetch fetch_;
    KVRBoardPageView* view_ = nullptr;
    Listeners listeners_;
    Content shown_;
    BackgroundFetch backgroundFetch_;
    bool fetching_ = false;
    uint64_t showTicket_ = 0;  // the latest show; an older fetch's answer is dropped
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
