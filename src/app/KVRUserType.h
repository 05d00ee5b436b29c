#pragma once
// The user type of a room member: what the configuration maps the launch's role code to, and what every
// user record carries. Records and the configuration keep the type as a plain number (any value may
// arrive from the server), so the predicates take the number; the permission rules use only these.
#include <cstdint>

enum class KVRUserType : int64_t {
    Participant = 0,
    Lecturer = 100,
    Monitor = 101,
    SecondLecturer = 103,
};

constexpr int64_t code(KVRUserType t) { return static_cast<int64_t>(t); }

namespace KVRUserTypes {
constexpr bool isParticipant(int64_t type) { return type == code(KVRUserType::Participant); }
constexpr bool isMonitor(int64_t type) { return type == code(KVRUserType::Monitor); }
// The lecturer proper, without the second lecturer: the one who holds the seminar video and may record
// on demand outside the seminar room.
constexpr bool isMainLecturer(int64_t type) { return type == code(KVRUserType::Lecturer); }
// Lecturer or second lecturer: runs polls, may own the room and take it over.
constexpr bool isLecturer(int64_t type) {
    return type == code(KVRUserType::Lecturer) || type == code(KVRUserType::SecondLecturer);
}

// Kept on purpose: the seminar room's control, board-control and drawing rules also admit type 200,
// which no role code gives the own user.
constexpr int64_t kSeminarControlType200 = 200;
constexpr bool isSeminarController(int64_t type) { return isLecturer(type) || type == kSeminarControlType200; }

// Kept on purpose: a monitor may hand the room to another lecturer, though it may not own the room.
constexpr bool mayChangeOwner(int64_t type) { return isLecturer(type) || isMonitor(type); }
}  // namespace KVRUserTypes
