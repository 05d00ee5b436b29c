#pragma once
// Every number of the control channel, named once: the requests the client sends, the events the
// server pushes, the client commands that travel inside request 853 and event 854, and the notice types
// the dispatcher raises. The client, the development server, the bot and the fuzzers all use these
// names, so a number is written in exactly one place. Each list is an X-macro so that the enum, its name
// table and its list of values cannot drift apart.
#include <array>
#include <cstdint>
#include <string_view>

// Requests, named after the method of the control client that sends them.
#define KVR_CONTROL_REQUESTS(X)        \
    X(LoginWithRegister, 9)            \
    X(UpdateOwnInfo, 15)               \
    X(UpdateAlias, 22)                 \
    X(GetSubRoomInfo, 38)              \
    X(EnterSubRoomNotify, 46)          \
    X(ExitSubRoom, 51)                 \
    X(EnterSubRoom, 54)                \
    X(AliveCheck, 97)                  \
    X(SetConfInfo, 114)                \
    X(UpdateUserType, 124)             \
    X(GetConfInfo, 127)                \
    X(UpdateSubRoomEx, 138)            \
    X(RegisterNetInfo, 173)            \
    X(GetSubRoomUserListAll, 175)      \
    X(GetUserInfoWithNATInfo, 176)     \
    X(GetServerTime, 177)              \
    X(AddShareDocument, 218)           \
    X(DeleteDocContentByFilename, 220) \
    X(DeleteDocContentByTitle, 221)    \
    X(UpdateShareDocumentActive, 223)  \
    X(SendDocPacket, 224)              \
    X(GetLectureRoomInfo, 236)         \
    X(GetSharedDocumentListCount, 480) \
    X(GetSharedDocumentList, 481)      \
    X(GetQuery, 620)                   \
    X(SendToClient, 853)               \
    X(SendQuilloraLog, 893)            \
    X(SendEnqueteRegister, 894)        \
    X(SendEnqueteAnswer, 895)          \
    X(SendQuilloraDocLog, 896)         \
    X(PortalRequest897, 897)           \
    X(GetLLEventUploadServer, 899)     \
    X(SendQuilloraVOD, 1100)           \
    X(GetLLViewUrl, 1101)              \
    X(GetLLEnqueteLectureUrl, 1102)    \
    X(GetLLEnqueteStudentUrl, 1103)
// PortalRequest897: a learning-portal request this client never sends; the portal's answers to it go
// to the lecturer's poll panel.

// Packets the server pushes on its own. The reader takes every one of them as an event and never as a
// reply; the dispatcher acts on the named ones and drops those called Unhandled. Several numbers share
// one meaning: the first keeps the plain name, the others carry their number.
#define KVR_EVENT_COMMANDS(X)        \
    X(Unhandled3, 3)                 \
    X(Unhandled7, 7)                 \
    X(Unhandled30, 30)               \
    X(UserExitRoom31, 31)            \
    X(Unhandled33, 33)               \
    X(UserEnterRoom, 55)             \
    X(UserExitRoom, 56)              \
    X(Unhandled61, 61)               \
    X(Unhandled65, 65)               \
    X(Unhandled66, 66)               \
    X(Unhandled67, 67)               \
    X(Unhandled69, 69)               \
    X(Unhandled73, 73)               \
    X(Unhandled77, 77)               \
    X(UserLoggedInOtherSide, 82)     \
    X(UserLoggedInOtherSide83, 83)   \
    X(UserLoggedInOtherSide85, 85)   \
    X(Unhandled89, 89)               \
    X(UserLoggedInOtherSide102, 102) \
    X(Unhandled109, 109)             \
    X(UserLoggedInOtherSide111, 111) \
    X(Unhandled116, 116)             \
    X(ChangedConferenceInfo, 128)    \
    X(Unhandled139, 139)             \
    X(Unhandled158, 158)             \
    X(Unhandled159, 159)             \
    X(Unhandled160, 160)             \
    X(Unhandled161, 161)             \
    X(Unhandled167, 167)             \
    X(DocumentData, 208)             \
    X(Unhandled233, 233)             \
    X(KickoutByOwner, 242)           \
    X(Unhandled246, 246)             \
    X(Unhandled254, 254)             \
    X(Unhandled303, 303)             \
    X(Unhandled304, 304)             \
    X(Unhandled323, 323)             \
    X(Unhandled324, 324)             \
    X(Unhandled325, 325)             \
    X(Unhandled411, 411)             \
    X(Unhandled433, 433)             \
    X(Unhandled461, 461)             \
    X(Unhandled470, 470)             \
    X(Unhandled527, 527)             \
    X(Unhandled531, 531)             \
    X(Unhandled553, 553)             \
    X(Unhandled582, 582)             \
    X(Unhandled671, 671)             \
    X(Unhandled704, 704)             \
    X(Unhandled718, 718)             \
    X(Unhandled719, 719)             \
    X(Unhandled721, 721)             \
    X(Unhandled752, 752)             \
    X(ClientData, 854)

// Packets the reader treats apart from the events above: 898 ends whatever request waits and is also
// dispatched; the others are the server's housekeeping and are dropped unread.
#define KVR_SPECIAL_EVENT_COMMANDS(X) \
    X(LLEventAlarm, 898)              \
    X(Housekeeping1104, 1104)         \
    X(Housekeeping1105, 1105)         \
    X(Housekeeping1106, 1106)

// Client commands: the number in the command part of request 853 and event 854.
#define KVR_CLIENT_COMMANDS(X)  \
    X(LectureRequest, 1)        \
    X(ChairRequest, 3)          \
    X(DocShareRequest, 4)       \
    X(BoardWriteRequest, 5)     \
    X(SpeakRequestNotice, 8)    \
    X(SpeakRequest, 9)          \
    X(AskDeviceInfo, 10)        \
    X(ChangeDevice, 11)         \
    X(DeviceInfo, 12)           \
    X(DeviceChangeReport, 13)   \
    X(ShareFileListChanged, 14) \
    X(PrivateMessage, 15)       \
    X(Kickout, 17)              \
    X(PushToTalk, 18)

// Notice types, named after their message keys: requests from a participant (0-2), then the own user's
// chair, document and speaking rights granted (3-5) and withdrawn (6-8).
#define KVR_NOTICE_TYPES(X) \
    X(RqstConfChair, 0)     \
    X(RqstDocShare, 1)      \
    X(RqstAudioShare, 2)    \
    X(ConfChairGrant, 3)    \
    X(DocShareGrant, 4)     \
    X(AudioShareGrant, 5)   \
    X(ConfChairCancel, 6)   \
    X(DocShareCancel, 7)    \
    X(AudioShareCancel, 8)

#define KVR_ENUMERATOR(name, code) name = code,
#define KVR_COUNT(name, code) +1
#define KVR_NAME_CASE(name, code) \
    case name: return #name;

enum class KVRControlRequest : uint16_t { KVR_CONTROL_REQUESTS(KVR_ENUMERATOR) };
enum class KVREventCommand : uint16_t { KVR_EVENT_COMMANDS(KVR_ENUMERATOR) KVR_SPECIAL_EVENT_COMMANDS(KVR_ENUMERATOR) };
// 64-bit: the receiver reads the number as integer text, and any value must survive to be ignored.
enum class KVRClientCommandCode : int64_t { KVR_CLIENT_COMMANDS(KVR_ENUMERATOR) };
enum class KVRNoticeType : int { KVR_NOTICE_TYPES(KVR_ENUMERATOR) };

constexpr uint16_t code(KVRControlRequest c) { return static_cast<uint16_t>(c); }
constexpr uint16_t code(KVREventCommand c) { return static_cast<uint16_t>(c); }
constexpr int64_t code(KVRClientCommandCode c) { return static_cast<int64_t>(c); }
constexpr int code(KVRNoticeType t) { return static_cast<int>(t); }

// Names for log lines; empty (but still a zero-terminated text) for a number outside the list.
constexpr std::string_view name(KVRControlRequest c) {
    using enum KVRControlRequest;
    switch (c) { KVR_CONTROL_REQUESTS(KVR_NAME_CASE) }
    return "";
}
constexpr std::string_view name(KVREventCommand c) {
    using enum KVREventCommand;
    switch (c) { KVR_EVENT_COMMANDS(KVR_NAME_CASE) KVR_SPECIAL_EVENT_COMMANDS(KVR_NAME_CASE) }
    return "";
}
constexpr std::string_view name(KVRClientCommandCode c) {
    using enum KVRClientCommandCode;
    switch (c) { KVR_CLIENT_COMMANDS(KVR_NAME_CASE) }
    return "";
}
constexpr std::string_view name(KVRNoticeType t) {
    using enum KVRNoticeType;
    switch (t) { KVR_NOTICE_TYPES(KVR_NAME_CASE) }
    return "";
}

namespace KVRControlCommand {
#define KVR_VALUE_REQUEST(name, code) KVRControlRequest::name,
#define KVR_VALUE_EVENT(name, code) KVREventCommand::name,
#define KVR_VALUE_CLIENT(name, code) KVRClientCommandCode::name,
#define KVR_VALUE_NOTICE(name, code) KVRNoticeType::name,

inline constexpr std::array<KVRControlRequest, 0 KVR_CONTROL_REQUESTS(KVR_COUNT)> kRequests = {
    KVR_CONTROL_REQUESTS(KVR_VALUE_REQUEST)};
// The commands the reader classes as events, ascending (898 and the housekeeping numbers are not among them).
inline constexpr std::array<KVREventCommand, 0 KVR_EVENT_COMMANDS(KVR_COUNT)> kEvents = {
    KVR_EVENT_COMMANDS(KVR_VALUE_EVENT)};
inline constexpr std::array<KVREventCommand, 0 KVR_SPECIAL_EVENT_COMMANDS(KVR_COUNT)> kSpecialEvents = {
    KVR_SPECIAL_EVENT_COMMANDS(KVR_VALUE_EVENT)};
inline constexpr std::array<KVRClientCommandCode, 0 KVR_CLIENT_COMMANDS(KVR_COUNT)> kClientCommands = {
    KVR_CLIENT_COMMANDS(KVR_VALUE_CLIENT)};
inline constexpr std::array<KVRNoticeType, 0 KVR_NOTICE_TYPES(KVR_COUNT)> kNoticeTypes = {
    KVR_NOTICE_TYPES(KVR_VALUE_NOTICE)};

#undef KVR_VALUE_REQUEST
#undef KVR_VALUE_EVENT
#undef KVR_VALUE_CLIENT
#undef KVR_VALUE_NOTICE

// The reader looks events up by binary search.
constexpr bool eventsAscending() {
    for (size_t i = 1; i < kEvents.size(); ++i)
        if (code(kEvents[i - 1]) >= code(kEvents[i])) return false;
    return true;
}
static_assert(eventsAscending());

// A request's reply is recognised by its command, so no request may share a number with an event.
constexpr bool requestsAndEventsDisjoint() {
    for (auto r : kRequests) {
        for (auto e : kEvents)
            if (code(r) == code(e)) return false;
        for (auto e : kSpecialEvents)
            if (code(r) == code(e)) return false;
    }
    return true;
}
static_assert(requestsAndEventsDisjoint());

constexpr bool isEvent(uint16_t command) {
    size_t lo = 0, hi = kEvents.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (code(kEvents[mid]) < command)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kEvents.size() && code(kEvents[lo]) == command;
}
}  // namespace KVRControlCommand

#undef KVR_ENUMERATOR
#undef KVR_COUNT
#undef KVR_NAME_CASE
