#pragma once
// The room's notices and private message windows. Notices stack upward from the lower right corner of
// the screen, each in the lowest free place, five at most (a sixth makes the oldest go). Message windows
// are kept per correspondent and reused for the rest of the conference. Registered with the dispatcher
// as its notice manager. Main thread.
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/KVRRunLoop.h"
#include "room/KVRNoticeMessageDelegate.h"
#include "tools/ui/KVRMessageSendController.h"
#include "tools/ui/KVRNoticeMessageViewController.h"

class KVRPrivateMessage;

class KVRNoticeMessageViewManager : public KVRNoticeMessageDelegate {
public:
    static constexpr size_t kMaxNotices = 5;
    // The screen area notices stack in; the default is the primary screen's available area.
    using ScreenArea = std::function<QRect()>;

    KVRNoticeMessageViewManager(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRPrivateMessage> sender,
                                KVRMessageSendController::AliasLookup alias, ScreenArea screen = {});
    ~KVRNoticeMessageViewManager() override;
    KVRNoticeMessageViewManager(const KVRNoticeMessageViewManager&) = delete;
    KVRNoticeMessageViewManager& operator=(const KVRNoticeMessageViewManager&) = delete;

    // KVRNoticeMessageDelegate.
    void normalMessage(KVRNoticeType type, const std::string& userID) override;
    void receivedMessage(const std::string& senderID, const std::string& message) override;
    void sendMessage(const std::string& userID) override;

    void noticeMessageViewClosed(KVRNoticeMessageViewController* notice);
    // The open notices by place (0 is the lowest); null where a place is free.
    const std::array<KVRNoticeMessageViewController*, kMaxNotices>& notices() const { return slots_; }
    int64_t openCount() const { return _messgaeViewCount; }
    KVRMessageSendController* messageWindow(const std::string& userID) const;

private:
    KVRMessageSendController* windowFor(const std::string& userID);
    QPoint getNextPos(size_t slot) const;

    std::shared_ptr<KVRRunLoop> runLoop_;
    std::shared_ptr<KVRPrivateMessage> sender_;
    KVRMessageSendController::AliasLookup alias_;
    ScreenArea screen_;
    std::array<KVRNoticeMessageViewController*, kMaxNotices> slots_{};
    std::array<uint64_t, kMaxNotices> shownAt_{};  // order of appearance, for "the oldest goes"
    uint64_t shownCounter_ = 0;
    int64_t _messgaeViewCount = 0;
    std::map<std::string, QPointer<KVRMessageSendController>> arrMessageWindowList;
};
