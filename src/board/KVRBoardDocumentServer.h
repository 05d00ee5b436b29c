#pragma once
// The main server's requests for the room's shared document list and its announcements, as the board
// contents use them. KVRMainServer does them for real; tests record them with a fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVRMainServer;

class KVRBoardDocumentServer {
public:
    virtual ~KVRBoardDocumentServer() = default;
    // The reply's text, or nothing when the request failed.
    virtual std::optional<std::string> getSharedDocumentListCount(int64_t subRoomNo) = 0;
    virtual std::optional<std::string> getSharedDocumentList(int64_t subRoomNo, int64_t start, int64_t count) = 0;
    virtual bool addShareDocument(int64_t subRoomNo, const std::string& title, const std::string& pageTitle,
                                  const std::string& fileName) = 0;
    virtual bool updateShareDocumentActive(int64_t subRoomNo, const std::string& fileName, int64_t active) = 0;
    virtual bool deleteDocContentByTitle(int64_t subRoomNo, const std::string& title) = 0;
    virtual bool deleteDocContentByFilename(int64_t subRoomNo, const std::string& fileName) = 0;
    // A doc message to the others of the sub-room (type 19: a content announcement).
    virtual bool sendDocPacketEx(int type, const std::string& data) = 0;
};

class KVRMainServerBoardDocuments : public KVRBoardDocumentServer {
public:
    explicit KVRMainServerBoardDocuments(std::shared_ptr<KVRMainServer> server) : server_(std::move(server)) {}
    std::optional<std::string> getSharedDocumentListCount(int64_t subRoomNo) override;
    std::optional<std::string> getSharedDocumentList(int64_t subRoomNo, int64_t start, int64_t count) override;
    bool addShareDocument(int64_t subRoomNo, const std::string& title, const std::string& pageTitle,
                          const std::string& fileName) override;
    bool updateShareDocumentActive(int64_t subRoomNo, const std::string& fileName, int64_t active) override;
    bool deleteDocContentByTitle(int64_t subRoomNo, const std::string& title) override;
    bool deleteDocContentByFilename(int64_t subRoomNo, const std::string& fileName) override;
    bool sendDocPacketEx(int type, const std::string& data) override;

private:
    std::shared_ptr<KVRMainServer> server_;
};
