/*
 * Parses action options of the form AT_SECONDS:... into timed KVRBotAction records and carries
 * them out later against the conference. Each parser checks the text against what the wire format
 * can carry, such as control separators, "|" and user-ID length, before the bot joins. A failed
 * parse returns nothing and leaves the reason in `error`. KVRBotActions registers with the
 * dispatcher for three view roles and hands the actions to kvrScheduleBotActions on the run loop,
 * with run() as the executor and a shared alive flag that its destructor clears. It also turns
 * dispatcher callbacks (state changes, notices, private messages, push-to-talk changes) into
 * output lines, and keeps notices and messages for the report.
 */
#include "KVRBotActions.h"
#include "KVRBotSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KVRBotPoll.h"
#include "app/KVRConfig.h"
#include "conference/KVRConferenceEventHandler.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRPrivateMessage.h"
#include "tools/KVRTextChatController.h"

namespace {

// Reads a whole-string, finite, non-negative number of seconds up to one week (604800 s), rounded
// to the nearest millisecond. For example, "1.5" gives 1500 ms and "2.0004" gives 2000 ms, while
// "", "3s", "-1", "inf" and "nan" give nothing.
std::optional<std::chrono::milliseconds> atSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 7 * 24 * 3600.0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(v * 1000)));
}

// Splits "AT:REST" and reads AT; `what` names the option in the error.
bool splitAt(const std::string& text, const char* what, KVRBotAction& a, std::string& rest, std::string& error) {
    // The split is at the first colon, so AT can never hold one but REST can. For example, "5:a:b"
    // gives 5000 ms and the rest "a:b". Text with no colon at all is an error.
    const auto colon = text.find(':');
    auto at = colon == std::string::npos ? std::nullopt : atSeconds(text.substr(0, colon));
    if (!at) {
        error = std::string(what) + " needs AT_SECONDS:... , got \"" + text + "\"";
        return false;
    }
    a.at = *at;
    rest = text.substr(colon + 1);
    return true;
}

// The control separators would cut or shift the record on the wire; a bot never sends them.
bool hasSeparator(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c == 0x01 || c == 0x02 || c == 0x04 || c == 0x05; });
}

// A user ID here is 1 to 23 bytes long, with no control separator and no "|".
bool isUserID(const std::string& s) {
    return !s.empty() && s.size() < 24 && !hasSeparator(s) && s.find('|') == std::string::npos;
}

}  // namespace

// Format AT:NUMBER[:DATA][@USER]. Without @USER the command goes to the selected sub-room when it
// runs.
std::optional<KVRBotAction> KVRBotAction::parseCommand(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Command;
    std::string rest;
    if (!splitAt(text, "--command", a, rest, error)) return std::nullopt;
    // The last "@" splits off the user, so "3:12:hi@u1" gives at 3000 ms, user "u1" and rest
    // "12:hi". Data that holds an "@" is therefore cut at it, and whatever follows must pass as a
    // user ID.
    if (auto atSign = rest.rfind('@'); atSign != std::string::npos) {
        a.user = rest.substr(atSign + 1);
        rest = rest.substr(0, atSign);
        if (!isUserID(*a.user)) {
            error = "--command: \"" + *a.user + "\" is not a user ID";
            return std::nullopt;
        }
    }
    const auto colon = rest.find(':');
    const std::string number = rest.substr(0, colon);
    char* end = nullptr;
    const long long cmd = std::strtoll(number.c_str(), &end, 10);
    // The command number must be decimal and within 0 to 65535.
    if (number.empty() || end != number.c_str() + number.size() || cmd < 0 || cmd > 0xFFFF) {
        error = "--command needs a command number, got \"" + number + "\"";
        return std::nullopt;
    }
    a.command = static_cast<KVRClientCommandCode>(cmd);
    // "12:" gives present but empty data, while "12" gives no data at all.
    if (colon != std::string::npos) {
        a.data = rest.substr(colon + 1);
        if (hasSeparator(*a.data)) {
            error = "--command: the data may not hold control separators";
            return std::nullopt;
        }
    }
    return a;
}

// Built once on first use. Its order also sets the order of the list in the unknown-key error.
const std::vector<std::string>& KVRBotAction::publishKeys() {
    static const std::vector<std::string> keys = {"audio",     "doc",       "ownerid",    "adminid",
                                                  "speakerid", "confmode",  "screentype", "enlargevideoid",
                                                  "boardzoom", "chatonoff", "extravalue"};
    return keys;
}

std::optional<KVRBotAction> KVRBotAction::parsePublish(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Publish;
    std::string rest;
    if (!splitAt(text, "--publish", a, rest, error)) return std::nullopt;
    // The key ends at the first "=", so the value may itself hold "=".
    const auto eq = rest.find('=');
    if (eq == std::string::npos) {
        error = "--publish needs AT_SECONDS:KEY=VALUE, got \"" + text + "\"";
        return std::nullopt;
    }
    a.key = rest.substr(0, eq);
    a.value = rest.substr(eq + 1);
    const auto& keys = publishKeys();
    if (std::find(keys.begin(), keys.end(), a.key) == keys.end()) {
        std::string list;
        for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
        error = "--publish: unknown key \"" + a.key + "\" (one of " + list + ")";
        return std::nullopt;
    }
    // The state text is split at the separators and at "|": a value holding one would shift the fields.
    if (hasSeparator(a.value) || a.value.find('|') != std::string::npos) {
        error = "--publish: the value may not hold separators or \"|\"";
        return std::nullopt;
    }
    if (a.key == "audio" || a.key == "doc") {
        // A leading "-" means withdraw. For example, "-u7" withdraws from u7 and "u7" grants to
        // u7.
        const std::string id = !a.value.empty() && a.value[0] == '-' ? a.value.substr(1) : a.value;
        if (!isUserID(id)) {
            error = "--publish " + a.key + "= needs USERID (grant) or -USERID (withdraw)";
            return std::nullopt;
        }
    }
    if (a.key == "confmode" || a.key == "screentype") {
        char* end = nullptr;
        // Only the shape is checked here, with the parsed number discarded. publish() parses it
        // again when it runs.
        std::strtoll(a.value.c_str(), &end, 10);
        if (a.value.empty() || end != a.value.c_str() + a.value.size()) {
            error = "--publish " + a.key + "= needs an integer";
            return std::nullopt;
        }
    }
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parseToggle(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Toggle;
    std::string rest;
    if (!splitAt(text, "--toggle", a, rest, error)) return std::nullopt;
    const auto colon = rest.find(':');
    const std::string right = rest.substr(0, colon);
    if (right == "mic")
        a.right = Right::Mic;
    else if (right == "drawing")
        a.right = Right::Drawing;
    else {
        error = "--toggle needs AT_SECONDS:mic|drawing:USERID, got \"" + text + "\"";
        return std::nullopt;
    }
    // A missing ":USERID" leaves the user empty, which fails the check below.
    a.user = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (!isUserID(*a.user)) {
        error = "--toggle: \"" + *a.user + "\" is not a user ID";
        return std::nullopt;
    }
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parseChat(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Chat;
    // Everything after the first colon is the message, so it may hold colons and may be empty. Its
    // length is counted in KVRChatPayload units, not bytes.
    if (!splitAt(text, "--chat", a, a.value, error)) return std::nullopt;
    if (KVRChatPayload::unitCount(a.value) > KVRChatPayload::kMaxUnits) {
        error = "--chat: the message is longer than " + std::to_string(KVRChatPayload::kMaxUnits) + " code units";
        return std::nullopt;
    }
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parseChatColor(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::ChatColor;
    if (!splitAt(text, "--chat-color", a, a.value, error)) return std::nullopt;
    // Exactly six hex digits without a "#", e.g. "10:FF8800".
    if (a.value.size() != 6 || a.value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        error = "--chat-color needs AT:RRGGBB, got \"" + text + "\"";
        return std::nullopt;
    }
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parseMessage(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Message;
    std::string rest;
    if (!splitAt(text, "--message", a, rest, error)) return std::nullopt;
    const auto colon = rest.find(':');
    if (colon == std::string::npos || !isUserID(rest.substr(0, colon))) {
        error = "--message needs AT:USER:TEXT, got \"" + text + "\"";
        return std::nullopt;
    }
    a.user = rest.substr(0, colon);
    a.value = rest.substr(colon + 1);
    // The text must pass KVRPrivateMessage::prepare. On failure the error names both causes, empty
    // or too long.
    if (!KVRPrivateMessage::prepare(a.value)) {
        error = "--message: the text is empty or longer than " + std::to_string(KVRPrivateMessage::kMaxUnits) +
                " characters";
        return std::nullopt;
    }
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parsePoll(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Poll;
    std::string rest;
    if (!splitAt(text, "--poll", a, rest, error)) return std::nullopt;
    const auto colon = rest.find(':');
    const std::string type = rest.substr(0, colon);
    // The question after the type must not be empty. "choice" sets `choice` and "yesno" leaves it
    // false.
    if (colon == std::string::npos || (type != "yesno" && type != "choice") || colon + 1 == rest.size()) {
        error = "--poll needs AT:yesno|choice:QUESTION, got \"" + text + "\"";
        return std::nullopt;
    }
    a.choice = type == "choice";
    a.value = rest.substr(colon + 1);
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parsePollStep(Kind kind, const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = kind;
    // These steps take only a time, so the whole text must be seconds with no colon.
    auto at = atSeconds(text);
    if (!at) {
        error = std::string(kind == Kind::PollEnd ? "--poll-end" : "--poll-results") + " needs AT_SECONDS, got \"" +
                text + "\"";
        return std::nullopt;
    }
    a.at = *at;
    return a;
}

std::optional<KVRBotAction> KVRBotAction::parseAnswer(const std::string& text, std::string& error) {
    KVRBotAction a;
    a.kind = Kind::Answer;
    if (!splitAt(text, "--answer", a, a.value, error)) return std::nullopt;
    const std::string& v = a.value;
    // Only "Y", "N" or a single digit from 1 to 5 is accepted.
    if (v != "Y" && v != "N" && !(v.size() == 1 && v[0] >= '1' && v[0] <= '5')) {
        error = "--answer needs AT:Y|N|1-5, got \"" + text + "\"";
        return std::nullopt;
    }
    return a;
}

// One option yields two actions, key down at AT and key up at AT plus HOLD. For example, "10:2.5"
// gives down at 10000 ms and up at 12500 ms. An empty vector means failure.
std::vector<KVRBotAction> KVRBotAction::parsePushTalk(const std::string& text, std::string& error) {
    KVRBotAction down;
    down.kind = Kind::PushTalk;
    down.keyDown = true;
    std::string rest;
    // If splitAt fails, its error is overwritten by the fuller push-talk message below.
    const auto hold = splitAt(text, "--push-talk", down, rest, error) ? atSeconds(rest) : std::nullopt;
    // A hold that rounds to 0 ms, such as "0.0004", is rejected.
    if (!hold || hold->count() <= 0) {
        error = "--push-talk needs AT_SECONDS:HOLD_SECONDS (HOLD above 0), got \"" + text + "\"";
        return {};
    }
    KVRBotAction up = down;
    up.keyDown = false;
    up.at = down.at + *hold;
    return {down, up};
}

// The text of an action as it appears in output lines. Message and chat texts go through
// kvr::reportText.
std::string KVRBotAction::describe() const {
    switch (kind) {
        case Kind::Command:
            return "command " + std::to_string(code(command)) + (data ? " data \"" + *data + "\"" : std::string()) +
                   " to " + (user ? *user : std::string("the sub-room"));
        case Kind::Publish: return "publish " + key + "=" + value;
        case Kind::Toggle: return std::string("toggle ") + (right == Right::Mic ? "mic" : "drawing") + " " + *user;
        case Kind::Chat: return "chat " + kvr::reportText(value);
        case Kind::ChatColor: return "chat colour #" + value;
        case Kind::Message: return "message to " + *user + " " + kvr::reportText(value);
        case Kind::Poll: return std::string("poll ") + (choice ? "choice " : "yesno ") + kvr::reportText(value);
        case Kind::PollResults: return "poll results on";
        case Kind::PollEnd: return "poll end";
        case Kind::Answer: return "answer " + value;
        case Kind::PushTalk: return std::string("push-to-talk ") + (keyDown ? "down" : "up");
    }
    return {};
}

// message_ and pushToTalk_ are built from control_ and dispatcher_. Both must therefore come
// before them in the header's member order, since members are initialised in declaration order.
KVRBotActions::KVRBotActions(std::shared_ptr<KVRConferenceEventHandler> dispatcher, Line line,
                             std::shared_ptr<KVRConferenceControl> control)
    : dispatcher_(std::move(dispatcher)), line_(std::move(line)), control_(std::move(control)),
      message_(std::make_unique<KVRPrivateMessage>(control_)), pushToTalk_(control_, dispatcher_->room()) {
    // The holds returned by the dispatcher are kept for the object's lifetime.
    registrations_[0] = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateWindowManagerView, this);
    registrations_[1] = dispatcher_->hold(&KVRConferenceEventHandler::setNoticeMessageViewManager, this);
    registrations_[2] = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateMainStatusbarView, this);
}

// Clears the flag shared with the scheduled callbacks given out by schedule().
KVRBotActions::~KVRBotActions() { *alive_ = false; }

void KVRBotActions::schedule(KVRRunLoop& loop, const std::vector<KVRBotAction>& actions) {
    // Every action runs through run() below. line_ and tally_ go along with them to the scheduler.
    kvrScheduleBotActions<KVRBotAction>(
        loop, actions, alive_, [this](const KVRBotAction& a, std::string& why) { return run(a, why); }, line_, tally_);
}

void KVRBotActions::stateChanged() {
    // Several fan-outs follow one change; one line per state actually reached.
    auto state = kvr::reportText(KVRBotActions::state(dispatcher_->room().state.get()));
    if (state == lastState_) return;
    lastState_ = state;
    line_("kelvara-bot: state " + state);
}

void KVRBotActions::normalMessage(KVRNoticeType type, const std::string& userID) {
    line_("kelvara-bot: notice " + std::to_string(code(type)) + " " + userID);
    // Kept, with the numeric type, for the report.
    notices_.push_back({{"type", code(type)}, {"user", userID}});
}

void KVRBotActions::receivedMessage(const std::string& senderID, const std::string& message) {
    line_("kelvara-bot: message from " + senderID + ": " + kvr::reportText(message));
    messages_.push_back({{"from", senderID}, {"text", message}});
}

// Returns true when the action took effect. On false, `why` holds the reason for the output line.
bool KVRBotActions::run(const KVRBotAction& a, std::string& why) {
    switch (a.kind) {
        case KVRBotAction::Kind::Command: {
            std::optional<std::string_view> data;
            if (a.data) data = *a.data;
            bool ok = false;
            if (a.user) {
                ok = control_->sendToClientEx(*a.user, a.command, data);
            } else {
                const auto& rooms = dispatcher_->room().rooms;
                // A command with no user goes to the selected sub-room, so it fails without a room
                // list or a selection.
                if (!rooms || !rooms->getSelectedSubRoomInfo()) {
                    why = "no sub-room selected";
                    return false;
                }
                ok = control_->sendToClient(rooms->getSelectedSubRoomNo(), a.command, data);
            }
            if (!ok) why = "the server did not confirm";
            return ok;
        }
        case KVRBotAction::Kind::Toggle: {
            const bool ok = a.right == KVRBotAction::Right::Mic ? dispatcher_->toggleMicPermission(*a.user)
                                                                : dispatcher_->toggleDrawingPermission(*a.user);
            if (!ok) why = "no control permission, or the own ID";
            return ok;
        }
        case KVRBotAction::Kind::Publish: return publish(a, why);
        case KVRBotAction::Kind::PushTalk: return pushTalk(a, why);
        case KVRBotAction::Kind::Chat: {
            const bool ok = chat_ && chat_->sendInputText(a.value);
            if (!ok) why = chat_ ? "chat not allowed now" : "no chat";
            return ok;
        }
        case KVRBotAction::Kind::ChatColor: {
            if (!chat_) {
                why = "no chat";
                return false;
            }
            // The parser guarantees six hex digits, so rgb lies within 0 to 0xFFFFFF. For example,
            // "FF8800" gives red 255, green 136, blue 0, each byte taken by truncating the shift
            // to uint8_t.
            const long rgb = std::strtol(a.value.c_str(), nullptr, 16);
            chat_->setTextColor(
                {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
            return true;
        }
        case KVRBotAction::Kind::Message: {
            const bool ok = message_->send(*a.user, a.value);
            if (!ok) why = "message refused or not delivered";
            return ok;
        }
        case KVRBotAction::Kind::Poll:
        case KVRBotAction::Kind::PollResults:
        case KVRBotAction::Kind::PollEnd:
        case KVRBotAction::Kind::Answer:
            // The comma expression sets the reason and returns false.
            if (!poll_) return why = "no poll panel", false;
            if (a.kind == KVRBotAction::Kind::Poll) return poll_->start(a.choice, a.value, why);
            if (a.kind == KVRBotAction::Kind::PollResults) return poll_->showResults(why);
            if (a.kind == KVRBotAction::Kind::PollEnd) return poll_->end(why);
            return poll_->answer(a.value, why);
    }
    return false;
}

void KVRBotActions::pushTalkStatusChanged() {
    // A line is written only when pushToTalk_ reports a key change.
    if (auto key = pushToTalk_.pushTalkStatusChanged()) line_("kelvara-bot: push-to-talk " + *key);
}

bool KVRBotActions::pushTalk(const KVRBotAction& a, std::string& why) {
    const auto& room = dispatcher_->room();
    if (!room.state) {
        why = "no conference state";
        return false;
    }
    // The key is held or let go either way, as a person's would be; only its effect is in question.
    room.state->setPressedAudioSendKey(a.keyDown);
    dispatcher_->pushTalkStatusChanged();
    // The key state has already changed and been announced by this point. A false here reports
    // only that the room's role or size makes push-to-talk ineffective.
    if (!KVRPushToTalk::hasEffect(KVRRoomRole::of(room))) {
        why = "push-to-talk has no effect here (owner, administrator, monitor, seminar or at most " +
              std::to_string(KVRPushToTalk::kFreeSpeechMaxUsers) + " users)";
        return false;
    }
    return true;
}

bool KVRBotActions::publish(const KVRBotAction& a, std::string& why) {
    const auto& info = dispatcher_->room().state;
    if (!info) {
        why = "no conference state";
        return false;
    }
    // Every publish needs class-control permission, checked before any key is handled.
    if (!info->isClassCtrlPermission()) {
        why = "no control permission";
        return false;
    }
    if (a.key == "audio" || a.key == "doc") {
        // Grants and withdrawals go through the permission operations, as the user list's buttons do.
        const bool withdraw = !a.value.empty() && a.value[0] == '-';
        const std::string id = withdraw ? a.value.substr(1) : a.value;
        const bool audio = a.key == "audio";
        const bool has = audio ? info->isHasAudioPermission(id) : info->isHasDocPermission(id);
        // For example, a grant when the user already has the right, or a withdrawal when they lack
        // it, succeeds without sending anything. Only the opposite cases reach the toggle.
        if (has != withdraw) return true;  // already as asked
        // Because the current state was checked above, a toggle always reaches the state asked
        // for. "doc" is served by the drawing permission.
        const bool ok = audio ? dispatcher_->toggleMicPermission(id) : dispatcher_->toggleDrawingPermission(id);
        if (!ok) why = "refused for the own ID";
        return ok;
    }
    if (a.key == "confmode" || a.key == "screentype") {
        const int64_t v = std::strtoll(a.value.c_str(), nullptr, 10);
        const bool ok = a.key == "confmode" ? dispatcher_->setConferenceMode(v) : dispatcher_->setScreenType(v);
        if (!ok) why = "unchanged, or the server refused it";
        return ok;
    }
    // The remaining keys change only the local conference info. sendConfInfo below then sends it
    // in one go, and an unmatched key cannot reach here because parsing limited the keys.
    if (a.key == "ownerid") {
        info->changeOwner(info->getOwnerID(), a.value);
    } else if (a.key == "adminid") {
        info->setAdminID(a.value);
    } else if (a.key == "speakerid") {
        info->setSpeakerID(a.value);
    } else if (a.key == "enlargevideoid") {
        info->setEnlargeVideoID(a.value);
    } else if (a.key == "boardzoom") {
        info->setBoardZoom(a.value);
    } else if (a.key == "chatonoff") {
        info->setChatOnOff(a.value);
    } else if (a.key == "extravalue") {
        info->setExtraValue(a.value);
    }
    if (!dispatcher_->sendConfInfo()) {
        why = "the server did not confirm";
        return false;
    }
    // Follow-up notifications run only after the server confirmed the new info.
    if (a.key == "adminid") dispatcher_->changedAdmin();
    if (a.key == "chatonoff") dispatcher_->changedChatPermission();
    if (a.key == "ownerid") dispatcher_->allocVideoOwner();
    return true;
}

kvr::ReportJson KVRBotActions::state(const KVRCurrentConferenceInfo* info) {
    // With no conference info the summary is JSON null. stateChanged() still renders it and
    // compares the text.
    if (!info) return nullptr;
    return {{"owner", info->getOwnerID()},  {"admin", info->getAdminID()}, {"confmode", info->getConfMode()},
            {"audio", info->dicAudioIDs()}, {"doc", info->dicDocIDs()},    {"chat", info->dicChatIDs()}};
}
