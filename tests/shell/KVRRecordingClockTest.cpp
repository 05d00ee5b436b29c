// The toolbar's recording clock.
#include <gtest/gtest.h>

#include <type_traits>

#include "shell/KVRRecordingClock.h"

TEST(KVRRecordingClock, CountsSteadyTimeFromTheStart) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    KVRRecordingClock clock([&] { return now; });
    EXPECT_EQ(clock.text(), "00:00:00");
    EXPECT_FALSE(clock.timerRecordingTime());  // no clock held: a tick does nothing

    now += seconds(100);
    clock.start();
    now += seconds(3725);
    EXPECT_EQ(clock.timerRecordingTime(), "01:02:05");
    EXPECT_EQ(clock.recordingTime(), 3725);

    clock.stop();
    EXPECT_EQ(clock.text(), "00:00:00");
    EXPECT_FALSE(clock.timerRecordingTime());

    // A new start counts from 0 again; past 99 hours the hours just widen.
    clock.start();
    now += milliseconds(999);
    EXPECT_EQ(clock.timerRecordingTime(), "00:00:00");
    EXPECT_EQ(KVRRecordingClock::format(360000), "100:00:00");
}

TEST(KVRRecordingClock, SettingTheSystemDateChangesNothing) {
    // The clock takes only a steady source: a wall clock set back an hour mid-recording has no way in.
    static_assert(std::is_constructible_v<KVRRecordingClock, KVRSteadyClock>);
    static_assert(!std::is_constructible_v<KVRRecordingClock, KVRWallClock>);
    using namespace std::chrono;
    steady_clock::time_point now{};
    KVRRecordingClock clock([&] { return now; });
    clock.start();
    now += seconds(61);
    EXPECT_EQ(clock.timerRecordingTime(), "00:01:01");
}
