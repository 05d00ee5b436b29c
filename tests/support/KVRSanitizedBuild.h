#pragma once
// A sanitizer build runs several times slower than the others, so a test may still run its scenario there
// (for the races and leaks it can show) but must not hold it to a timing goal.
namespace kvrtest {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif
// How many times longer the program's own pace may take in this build (a wait for the wall to fill, a
// reconnect's deadline).
inline constexpr int kPaceFactor = kSanitizedBuild ? 4 : 1;
}  // namespace kvrtest
