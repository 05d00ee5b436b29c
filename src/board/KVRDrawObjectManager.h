#pragma once
// Every drawing of every board content in the room, and the only writer of doc packets. Each record it
// sends goes out through the injected send function (the relay's board-data channel in the product)
// and is then applied to its own store exactly as a received one, so all clients build their stores
// from the same stream. Undo and redo are records too: they hide and show objects by index. Main
// thread only, no lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "board/KVRDocPacket.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawStoreListener.h"
#include "board/KVRDrawingTool.h"
#include "platform/KVRClock.h"

// Left, top, right, bottom in page coordinates; truncated toward zero on the wire.
struct KVRDrawQuad {
    double left = 0, top = 0, right = 0, bottom = 0;
};

class KVRDrawObjectManager {
public:
    using Send = std::function<void(std::span<const uint8_t> docPacket)>;
    using DrawObjectList = std::vector<std::shared_ptr<KVRDrawObject>>;
    // The local user identifier, read when a record is made: the launch parameters may come after us.
    using UserID = std::function<std::string()>;

    // Past these a record is dropped, with one log line per content, so a flood cannot exhaust memory.
    struct Limits {
        size_t objectsPerContent = 100000;
        size_t objectsInAll = 1000000;
        size_t pointsPerStroke = 65536;
    };

    KVRDrawObjectManager(std::shared_ptr<const KVRDrawingTool> drawingTool, UserID userID, KVRWallClock clock,
                         Send send, Limits limits);
    KVRDrawObjectManager(std::shared_ptr<const KVRDrawingTool> drawingTool, UserID userID, KVRWallClock clock,
                         Send send)
        : KVRDrawObjectManager(std::move(drawingTool), std::move(userID), std::move(clock), std::move(send), Limits{}) {
    }

    // Senders. Strokes, shapes and lines take colour and width from the drawing tool.
    void putPenData(int64_t mode, const std::string& filename, const std::vector<KVRPoint>& data, int64_t objectIdx,
                    bool isLast);
    void putRectData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect);
    void putLineData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect);
    void putTextData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect, const std::string& faceName,
                     double pointSize, const KVRColor& color, const std::string& text);
    void putCaptureImageData(int64_t mode, const std::string& filename, KVRPoint point,
                             const std::string& imageFilename);
    // Sends a clear-all and drops the content's list here.
    // A marking symbol with its top-left corner at the point (the board tools place none yet).
    void putMarkData(int64_t mode, const std::string& filename, KVRPoint point);
    void putClearAllData(int64_t mode, const std::string& filename);
    // Not stored; the document scroll carries 5 more in each direction.
    void putDocumentScrollData(int64_t mode, const std::string& filename, KVRPoint point);
    void putHTMLScrollData(int64_t mode, KVRPoint point);
    // Local undo and redo on the current content; nothing is sent when nothing qualifies.
    void undo();
    void redo();
    // Act on the object of the last hit test; nothing without one (or after its content was cleared).
    void move(double dx, double dy);
    void removeEx();

    // The common path: wraps a record in a doc packet, sends it and, with isAddData, applies it locally
    // (setAction with isAction, else setPacket).
    void sendDocPkt(int64_t mode, const std::string& filename, std::span<const uint8_t> record, bool isAddData,
                    bool isAction);
    void sendDocPktToUDP(std::span<const uint8_t> docPacket, bool isAddData, bool isAction);

    // Applying. The stored or extended object, or null; valid until the store next changes.
    KVRDrawObject* setPacket(std::span<const uint8_t> docPacket);
    KVRDrawObject* setPacket(const KVRDocPacket::Parsed& packet);
    // The new move or removal record, or null.
    KVRDrawObject* setAction(std::span<const uint8_t> docPacket);
    KVRDrawObject* setAction(const KVRDocPacket::Parsed& packet);
    void removeContentObjects(const std::string& contentName);

    // Queries for painting in list order.
    size_t getObjectCount(const std::string& contentName) const;
    const KVRDrawObject* getObject(const std::string& contentName, size_t position) const;
    // The hit rectangle of the newest object on the current content under the point (board view
    // coordinates, page origin as offset); it becomes the selection. Empty when nothing is hit.
    KVRDrawRect hitTestEx(KVRPoint point, KVRPoint offset);

    void setCurrentDocFileName(const std::string& name) { currntDocFileName_ = name; }
    const std::string& currntDocFileName() const { return currntDocFileName_; }
    // Null when the last hit test missed or the object's content has since been cleared.
    std::shared_ptr<const KVRDrawObject> selectedDrawObject() const { return selectedDrawObject_.lock(); }
    const std::map<std::string, DrawObjectList>& pageDrawInfoList() const { return pageDrawInfoList_; }
    size_t objectCountInAll() const { return objectsInAll_; }
    std::string userID() const { return userID_ ? userID_() : std::string(); }

    // Tells `listener` of every change to the store until the subscription goes.
    [[nodiscard]] KVRDrawStoreSubscription subscribe(KVRDrawStoreListener* listener);

private:
    int32_t currentSeconds() const;
    KVRDrawObject* append(const std::string& contentName, std::shared_ptr<KVRDrawObject> object);
    // Calls fn for each object carrying the index; fn answers whether it changed the object.
    void forEachWithIndex(const std::string& contentName, DrawObjectList& list, int64_t index,
                          const std::function<bool(KVRDrawObject&)>& fn);
    void moveAll(const std::string& contentName, DrawObjectList& list, int64_t index, int32_t dx, int32_t dy);
    void notify(KVRDrawStoreChange::Kind kind, const std::string& contentName, size_t position = 0,
                size_t firstNewPoint = 0);
    void logDropped(const std::string& reason);
    void logCapOnce(const std::string& contentName, const std::string& what);

    std::shared_ptr<const KVRDrawingTool> drawingTool_;
    UserID userID_;
    KVRWallClock clock_;
    Send send_;
    Limits limits_;

    std::map<std::string, DrawObjectList> pageDrawInfoList_;
    std::string currntDocFileName_;
    std::weak_ptr<KVRDrawObject> selectedDrawObject_;
    size_t objectsInAll_ = 0;
    std::set<std::string> capLogged_;
    uint64_t dropped_ = 0;
    std::shared_ptr<KVRDrawStoreSubscription::Listeners> listeners_ =
        std::make_shared<KVRDrawStoreSubscription::Listeners>();
};
