// The user type predicates every permission rule goes through.
#include <gtest/gtest.h>

#include "app/KVRUserType.h"

TEST(KVRUserType, PredicatesByType) {
    using namespace KVRUserTypes;
    struct Case {
        int64_t type;
        bool participant, mainLecturer, lecturer, monitor, seminarController, changesOwner;
    } cases[] = {
        {0, true, false, false, false, false, false},    // participant
        {100, false, true, true, false, true, true},     // lecturer
        {101, false, false, false, true, false, true},   // monitor: hands the room on, controls nothing
        {103, false, false, true, false, true, true},    // second lecturer
        {200, false, false, false, false, true, false},  // only the seminar control rules know it
        {102, false, false, false, false, false, false}, {-1, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isParticipant(c.type), c.participant) << c.type;
        EXPECT_EQ(isMainLecturer(c.type), c.mainLecturer) << c.type;
        EXPECT_EQ(isLecturer(c.type), c.lecturer) << c.type;
        EXPECT_EQ(isMonitor(c.type), c.monitor) << c.type;
        EXPECT_EQ(isSeminarController(c.type), c.seminarController) << c.type;
        EXPECT_EQ(mayChangeOwner(c.type), c.changesOwner) << c.type;
    }
}
