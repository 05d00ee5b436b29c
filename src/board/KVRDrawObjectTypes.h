#pragma once
// The ten typed drawing objects. Each decodes its own draw record (never reading outside it) and answers
// its index; geometry, hit rectangles and moves differ per kind. They are small enough to share a file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/KVRParseResult.h"
#include "board/KVRDrawObjectBase.h"
#include "board/KVRDrawRecords.h"

class KVRDrawObjectRectangle : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record, bool fill);
};

class KVRDrawObjectCircle : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record, bool fill);
};

class KVRDrawObjectLine : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    // The rectangle spanned by the two end points.
    std::optional<KVRDrawRect> boundingBox() const override;
};

// A stroke's points, with the end marker (-11111, -11111) stored like a point.
class KVRDrawObjectStroke : public KVRDrawObjectBase {
public:
    const std::vector<KVRPoint>& strokeData() const { return strokeData_; }
    // Over the points that are not end markers; nothing when there are none. Kept as points arrive, so a
    // hit test does not walk every point of every stroke.
    std::optional<KVRDrawRect> boundingBox() const override { return box_; }

protected:
    void extendBox(const KVRPoint& p);
    // Replaces (first piece) or extends the points; refused past maxPoints.
    KVRParseResult<int64_t> takeStroke(std::span<const uint8_t> record, bool append, size_t maxPoints);
    std::vector<KVRPoint> strokeData_;
    std::optional<KVRDrawRect> box_;
};

class KVRDrawObjectPoly : public KVRDrawObjectStroke {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record, bool mask);
    // A continuation piece: the points are appended, colour, width and owner taken again. Refused when the
    // stroke would hold more than maxPoints.
    KVRParseResult<int64_t> addpenPacket(std::span<const uint8_t> record, bool mask, size_t maxPoints = SIZE_MAX);
    // Moves the base geometry and every point that is not an end marker.
    void moveObject(int32_t dx, int32_t dy) override;
    void moveObjectEx(int32_t dx, int32_t dy);
};

class KVRDrawObjectEraserPen : public KVRDrawObjectStroke {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    KVRParseResult<int64_t> addpenPacket(std::span<const uint8_t> record, size_t maxPoints = SIZE_MAX);
    bool isHittable() const override { return false; }
    // Nothing while hidden.
    size_t getCount() const { return isShow_ ? strokeData_.size() : 0; }
    std::optional<KVRPoint> getPoint(size_t i) const;
};

class KVRDrawObjectEraserRectangle : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    bool isHittable() const override { return false; }
};

class KVRDrawObjectText : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    const KVRTextFont& getFont() const { return textFont_; }

private:
    KVRTextFont textFont_;
};

// Images and marks know only their top-left corner from the record; the painter tells the size once the
// picture is loaded, and until then a 16 by 16 square at the corner stands for it.
class KVRDrawObjectPicture : public KVRDrawObjectBase {
public:
    static constexpr double kUnknownSize = 16;
    void setImageSize(double width, double height);

protected:
    void placeAt(int32_t x, int32_t y);
};

class KVRDrawObjectImage : public KVRDrawObjectPicture {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    // Nothing while hidden.
    std::optional<std::string> getFilename() const;

private:
    std::string filename_;
};

class KVRDrawObjectMark : public KVRDrawObjectPicture {
public:
    static constexpr const char* kMakerImage = "marking.png";
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    // The symbol's resource name; nothing while hidden.
    std::optional<std::string> getImage() const;
};

// A move (27) or removal (26) record, kept so that it can be undone.
class KVRDrawObjectMove : public KVRDrawObjectBase {
public:
    KVRParseResult<int64_t> setPacket(std::span<const uint8_t> record);
    void moveObject(int32_t, int32_t) override {}
    std::optional<KVRDrawRect> boundingBox() const override { return std::nullopt; }
    bool isHittable() const override { return false; }
    int64_t getAction() const { return action_; }
    int64_t getTargetObjectIdx() const { return objectTargetIdx_; }
    const std::string& getTargetID() const { return targetID_; }
    KVRPoint getMovePoint() const { return pointMove_; }

private:
    int64_t action_ = 0;
    int64_t objectTargetIdx_ = 0;
    std::string targetID_;
    KVRPoint pointMove_;
};
