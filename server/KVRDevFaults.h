#pragma once
// Fault switches of the main server, for tests that need a misbehaving deployment. Set from any thread
// (test thread, command line); read by the server's io thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>

class KVRDevFaults {
public:
    // Every reply waits this long before it is written (events are not delayed).
    void setReplyDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds replyDelay() const;

    // Requests of these commands get no reply at all.
    void dropReplies(uint16_t command, bool drop = true);
    bool dropsReply(uint16_t command) const;

    // Requests of these commands are answered with a failure sub-command (refused login, empty list...).
    void failReplies(uint16_t command, bool fail = true);
    bool failsReply(uint16_t command) const;

    // A request of this command closes its connection instead of being answered.
    void closeOnCommand(uint16_t command, bool close = true);
    bool closesOn(uint16_t command) const;

    // Every packet goes out as one-byte writes.
    void setSplitWrites(bool on);
    bool splitWrites() const;

    // Packets produced while one received read is handled go out merged into a single write.
    void setMergePackets(bool on);
    bool mergePackets() const;

    // The portal requests (894 to 897) get a plain reply instead of the portal's 898: the client's
    // request succeeds but no confirmation ever comes.
    void setPortalPlainReplies(bool on);
    bool portalPlainReplies() const;
    // The file server's own switches (its command numbers are its own, not the main server's): requests
    // of these commands get no reply, or a reply with status 1; a connection is closed once it has
    // received this many data parts (0: never).
    void dropFileReplies(uint16_t command, bool drop = true);
    bool dropsFileReply(uint16_t command) const;
    void failFileReplies(uint16_t command, bool fail = true);
    bool failsFileReply(uint16_t command) const;
    void setFileCloseAfterParts(int parts);
    int fileCloseAfterParts() const;

    void clear();

private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds delay_{0};
    std::set<uint16_t> drop_, fail_, close_;
    std::set<uint16_t> fileDrop_, fileFail_;
    int fileCloseAfter_ = 0;
    bool split_ = false;
    bool merge_ = false;
    bool portalPlain_ = false;
};
