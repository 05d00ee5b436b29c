#pragma once
// The room's board contents in order of arrival, kept in step with the server's shared document list.
// Exactly one content is active while the room is in use; whiteboard page 1 always exists.
//
// Threads: main thread only; getList blocks on the server's replies.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/KVRBoardShareFileInfo.h"

class KVRBoardDocumentServer;

class KVRBoardShareFileManager {
public:
    using Content = std::shared_ptr<KVRBoardShareFileInfo>;
    using Text = std::function<std::string()>;

    static constexpr int64_t kListSlice = 10;
    // A count beyond this is not believed: a hostile reply must not make us send millions of requests.
    static constexpr int64_t kMaxListCount = 10000;
    static constexpr const char* kFirstWhiteboardFile = "whiteboard_Page 001";

    // The local user and the selected sub-room's owner are read when a content is made: the join
    // learns them after we exist.
    KVRBoardShareFileManager(std::shared_ptr<KVRBoardDocumentServer> server, Text localUserID, Text subRoomOwnerID);

    // Whiteboard page 1, then the server's list in slices; false when the count could not be had.
    bool getList(int64_t subRoomNo);

    Content addWhlteboard(int64_t pageNo, const std::string& ownerID);
    Content addNewWhiteboard();
    // Owned by the local user; nothing when a content with this title and page title exists.
    Content addNewDocument(const std::string& title, const std::string& pageName, const std::string& fileName);
    // Owned by the sub-room owner.
    bool add(const std::string& title, const std::string& pageName, const std::string& fileName);
    Content addEx(const std::string& title, const std::string& pageName, const std::string& fileName);

    int64_t createWhiteboardPageNo() const;
    int64_t createScreenCapturePageNo() const;

    bool isExistDocument(const std::string& title, const std::string& pageName) const;
    Content getPageFromFilename(const std::string& fileName) const;
    bool deleteFromFilename(const std::string& fileName);
    bool deleteWithTitle(const std::string& title);
    bool deleteWhiteboardAll();

    void setActive(const std::string& title, const std::string& pageName, const std::string& fileName);
    void setActiveFirstWhiteboard();
    Content getActivePage() const;
    void checkActivePage();

    std::vector<std::string> getDocumentTitleListEx() const;
    size_t getDocumentTitleListCountEx() const;
    size_t getDocumentCountInTitleEx(const std::string& title) const;
    std::optional<std::string> getDocumentFilenameAtEx(const std::string& title, size_t index) const;
    std::optional<std::string> getSharedWebURL() const;

    const std::vector<Content>& arrDocumentList() const { return arrDocumentList_; }
    void clear() { arrDocumentList_.clear(); }

    // "Page %03d" and "whiteboard_Page %03d"; wider numbers keep all their digits.
    static std::string pageTitle(int64_t pageNo);
    // The number at the end of a text, all trailing digits read (0 without any).
    static int64_t trailingNumber(const std::string& text);

private:
    Content append(KVRBoardShareFileInfo info);
    bool addedToList(const std::string& reply);

    std::shared_ptr<KVRBoardDocumentServer> server_;
    Text localUserID_;
    Text subRoomOwnerID_;
    std::vector<Content> arrDocumentList_;
};
