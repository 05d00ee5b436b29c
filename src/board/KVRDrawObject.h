#pragma once
// One stored drawing: the draw mode and content name of its doc packet and the typed object the mode
// chooses. Operations forward to the typed object only for the modes that have that operation, so a
// removal record (26) is never shown, never owned and never hit, and a move record (27) has a shown flag.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/KVRParseResult.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawObjectTypes.h"

class KVRDrawObject {
public:
    // Decodes a whole doc packet. The index the record carries, -1 for a mode that makes no object, or
    // refused (with the reason) when the packet or record is malformed.
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> docPacket);
    KVRParseResult<int64_t> setPacket(const KVRDocPacket::Parsed& packet);
    // A continuation piece of a stroke; refused when this object is of another kind or the stroke would
    // pass maxPoints.
    KVRParseResult<int64_t> addpenPacket(const KVRDocPacket::Parsed& packet, size_t maxPoints = SIZE_MAX);

    void showObject(bool show);
    bool isShowObject() const;
    std::optional<std::string> getOwnerID() const;
    // The typed object for the modes that hand it out; nothing for a removal record.
    const KVRDrawObjectBase* getObject() const;
    void moveObject(int32_t dx, int32_t dy);
    // Empty when missed, hidden or never hit.
    KVRDrawRect hitTestEx(KVRPoint point, KVRPoint offset) const;
    KVRDrawRect hitRect(KVRPoint offset) const;
    // Page coordinates, shown or not; nothing for records without geometry.
    std::optional<KVRDrawRect> boundingBox() const;

    int64_t drawMode() const { return drawMode_; }
    int64_t objectIdx() const { return objectIdx_; }
    const std::string& contentName() const { return contentName_; }

    // The typed object whatever the mode (painting, reports, tests); null when there is none.
    template <class T>
    const T* object() const {
        return dynamic_cast<const T*>(object_.get());
    }
    template <class T>
    T* object() {
        return dynamic_cast<T*>(object_.get());
    }

private:
    bool forwardsShow() const;
    bool forwardsGeometry() const;

    int64_t drawMode_ = 0;
    int64_t objectIdx_ = -1;
    std::string contentName_;
    std::unique_ptr<KVRDrawObjectBase> object_;
};
