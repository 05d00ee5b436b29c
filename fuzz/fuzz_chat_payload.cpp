// Chat datagrams arrive from anyone in the room: feed them to the payload parser and through the chat
// controller's queue into its transcript. A parsed text must be valid UTF-8 and survive being sent again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/KVRLog.h"
#include "app/KVRUtf16.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRTextChatController.h"

namespace {
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<KVRTextChatController> chat;
    int inputs = 0;
    Rig() {
        KVRLogSettings::setEnabled(false);
        renew();
    }
    // A fresh transcript now and then, so memory stays flat over a long run.
    void renew() {
        chat = std::make_unique<KVRTextChatController>(loop, KVRRoomState{}, nullptr, nullptr,
                                                       KVRTextChatController::Options{});
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    std::vector<uint8_t> exact(data, data + size);
    auto m = KVRChatPayload::parse(exact);
    if (!m && m.reason().empty()) __builtin_trap();
    if (m) {
        if (kvr::utf16ToUtf8(kvr::utf8ToUtf16(m->text)) != m->text) __builtin_trap();
        if (KVRChatPayload::unitCount(m->text) <= KVRChatPayload::kMaxUnits) {
            auto again = KVRChatPayload::build(0, "u", m->color, m->text);
            if (!again) __builtin_trap();
        }
    }
    rig.chat->onReceivedTextData(exact, {});
    rig.chat->textChatPacketProcessor();
    if (++rig.inputs % 1000 == 0) rig.renew();
    return 0;
}
