#pragma once
// The chat's logic, for a view to show: sends messages as chat payloads, queues received datagrams and
// shows one per tick, keeps the styled transcript, applies the chat permission and keeps the chat log.
// It registers with the dispatcher in the view's place; the view only reads the transcript and the
// enabled controls and forwards the user's input. Main thread, except onReceivedTextData (any thread).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/KVRRunLoop.h"
#include "relay/KVRRelayDataSink.h"
#include "room/KVRChatViewDelegate.h"
#include "room/KVRRoomState.h"
#include "tools/KVRChatLog.h"
#include "tools/KVRChatPermission.h"
#include "tools/KVRChatTranscript.h"

class KVRQuilloraLog;

class KVRTextChatController : public KVRChatViewDelegate {
public:
    // The relay's sendText.
    using SendText = std::function<void(std::span<const uint8_t> payload)>;
    struct Options {
        std::chrono::milliseconds tick{100};  // one received message shown per tick
        size_t queueLimit = 500;              // beyond it the oldest waiting datagram goes
        // The user's private folder of chat logs (ends with '/'); empty: no chat log is kept.
        std::string logFolder;
        // Starts the log's upload as content of type 4 to `destination`; true when it started, and its end
        // then continues the leave.
        std::function<bool(const std::string& file, const std::string& destination)> uploadLog;
    };

    static const KVRTextColor kAliasColor;  // name lines: grey 112

    KVRTextChatController(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room,
                          std::shared_ptr<KVRQuilloraLog> portalLog, SendText send, Options options);
    ~KVRTextChatController() override;
    KVRTextChatController(const KVRTextChatController&) = delete;
    KVRTextChatController& operator=(const KVRTextChatController&) = delete;

    // Reloads an earlier log of this lesson, applies the permission, and starts showing what waits.
    bool startConference();
    void stopConference() {}

    // KVRChatViewDelegate.
    void onReceivedTextData(std::span<const uint8_t> datagram, const KVRRelayAddress& from) override;
    bool uploadChatLog() override;
    void changedChatPermission() override;

    // The input line's Return or the send button: sends (an empty text too) and echoes locally. False,
    // with nothing sent or shown, when the text is longer than one payload holds (348 code units) or the
    // local user may not send.
    bool sendInputText(const std::string& text);
    // Builds and sends one payload; false when refused (too long, or an id that does not fit).
    bool sendText(const std::string& text);
    // The local echo: the own name line and the text, nothing for an empty text.
    void appendText(const std::string& text);
    // Appends to the transcript; a message line (not a name line) ends the line.
    void showText(const std::string& text, const KVRTextStyle& style, bool isAlias);

    // Shows the oldest queued datagram, if any (the tick's body).
    void textChatPacketProcessor();

    // The colour and the font of the local user's messages (colour and font panels).
    void setTextColor(KVRTextColor color) { inputStyle_.color = color; }
    void setInputStyle(const KVRTextStyle& style) { inputStyle_ = style; }
    const KVRTextStyle& inputStyle() const { return inputStyle_; }
    static KVRTextStyle aliasStyle();

    // Every message as it enters the transcript: received ones by sender id, the own ones under the own id.
    struct ShownMessage {
        std::string senderID;
        std::string text;
        KVRTextColor color;
    };
    void setMessageListener(std::function<void(const ShownMessage&)> listener) {
        messageListener_ = std::move(listener);
    }

    // The controls a view enables; the listener hears every change of them.
    KVRChatPermission::Controls controls() const { return controls_; }
    void setControlsListener(std::function<void(KVRChatPermission::Controls)> listener);
    KVRChatTranscript& transcript() { return transcript_; }

    // The chat log of this lesson (none without a course key, an opening time or a folder).
    std::optional<std::string> chatLogPackage() const;
    // "ondemand/<course>/<package name>", where the owner's close uploads the log.
    static std::string chatLogDestination(const std::string& courseKey, const std::string& package);
    // Writes the package's TXT.rtf: from every line of the lesson's log when it is that package, else
    // from what the transcript holds. False when there is nothing to write or the write failed.
    bool saveChatContentToFile(const std::string& package);
    // Opens the lesson's log, which from now on keeps every line shown, and shows its latest lines.
    void loadPrevChatContent();

    size_t queuedPackets() const;
    uint64_t droppedPackets() const;

private:
    KVRChatPermission::Room permissionRoom() const;
    // Every run enters the transcript here, and the log on disk follows it.
    void appendRun(KVRTextRun run);
    std::string aliasLine(const std::string& name) const;

    std::shared_ptr<KVRRunLoop> runLoop_;
    KVRRoomState room_;
    std::shared_ptr<KVRQuilloraLog> portalLog_;
    SendText send_;
    Options options_;

    // Shows a run and keeps it in the log.
    void show(KVRTextRun run);

    KVRChatTranscript transcript_;
    std::optional<KVRChatLog> log_;
    KVRTextStyle inputStyle_ = aliasStyle();
    KVRChatPermission::Controls controls_{true, true, true};
    std::function<void(KVRChatPermission::Controls)> controlsListener_;
    std::function<void(const ShownMessage&)> messageListener_;
    std::optional<KVRRunLoop::TimerId> timer_;

    mutable std::mutex packetMutex_;
    std::deque<std::vector<uint8_t>> _arrPacket;
    uint64_t dropped_ = 0;
    bool droppingBurst_ = false;
};
