#pragma once
// One board content: a page that can be shown (a whiteboard page, a document page, an image, ...).
// Contents with the same title form a group; the file name is unique within the sub-room and names
// both the page image on the file server and the drawings made on it.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"

struct KVRBoardPageSize {
    double width = 0;
    double height = 0;
};

class KVRBoardShareFileInfo {
public:
    static constexpr char kField = '\x01';
    static constexpr char kRecord = '\x02';
    static constexpr const char* kWhiteboard = "Whiteboard";
    static constexpr KVRBoardPageSize kWhiteboardSize{826, 1143};

    KVRBoardShareFileInfo() = default;
    KVRBoardShareFileInfo(std::string ownerID, std::string title, std::string pageTitle, std::string filename,
                          bool active);

    // Reads a record text (owner, title, page title, file name, active, each followed by 0x01); fewer
    // than five fields leave the content unchanged and answer false.
    bool addData(std::string_view record);
    static KVRParseResult<KVRBoardShareFileInfo> fromRecord(std::string_view record);
    // The same five fields, each followed by 0x01.
    std::string recordText() const;

    // Separator bytes would split the field on the next hop and broken UTF-8 would travel on into every
    // view, so both become harmless here, on the way in and on the way out.
    static std::string cleanName(std::string_view text);

    const std::string& getOwnerID() const { return ownerID_; }
    const std::string& getTitle() const { return title_; }
    const std::string& getPageTitle() const { return pageTitle_; }
    const std::string& getFileName() const { return filename_; }
    KVRBoardPageSize getSize() const { return sizeDocument_; }
    void setSize(KVRBoardPageSize size) { sizeDocument_ = size; }
    bool isActive() const { return active_ != 0; }
    void setActive(bool active) { active_ = active ? 1 : 0; }
    int64_t documentType() const { return documentType_; }
    const std::string& getLocalFilePath() const { return localFilePath_; }
    void setLocalFilePath(std::string path) { localFilePath_ = std::move(path); }
    bool isWhiteboard() const { return title_ == kWhiteboard; }

private:
    std::string ownerID_;
    std::string title_;
    std::string pageTitle_;
    std::string filename_;
    int64_t active_ = 0;
    int64_t documentType_ = 1;
    KVRBoardPageSize sizeDocument_{};
    std::string localFilePath_;
};
