#pragma once
// KVR_ASSERT_MAIN_THREAD(runLoop): catches a view called off the run loop's main thread where it
// happens, instead of as a rare crash later. Views are main-thread objects; a call from a socket or
// media thread would race the widgets.
//
// With KVR_THREAD_CHECKS defined (development and test builds) the program ends with a clear message.
// Without it (the release package) the lecture goes on and each place that is violated leaves one line
// in the diagnostic log, so a user's log shows the fault without filling up on every call.
#include <atomic>

#include "platform/KVRRunLoop.h"

namespace kvr {
[[noreturn]] void mainThreadViolation(const char* function, const char* file, int line);
// Logs the violation unless `logged` says this place did already.
void mainThreadViolationOnce(std::atomic<bool>& logged, const char* function, const char* file, int line);

// A missing run loop checks nothing: there is no main thread to compare with.
template <class Loop>
inline bool offMainThread(const Loop& loop) {
    return loop && !loop->isMainThread();
}
}  // namespace kvr

#ifdef KVR_THREAD_CHECKS
#define KVR_ASSERT_MAIN_THREAD(runLoop)                                                              \
    do {                                                                                             \
        if (::kvr::offMainThread(runLoop)) ::kvr::mainThreadViolation(__func__, __FILE__, __LINE__); \
    } while (0)
#else
#define KVR_ASSERT_MAIN_THREAD(runLoop)                                                       \
    do {                                                                                      \
        if (::kvr::offMainThread(runLoop)) {                                                  \
            static std::atomic<bool> kvrViolationLogged{false};                               \
            ::kvr::mainThreadViolationOnce(kvrViolationLogged, __func__, __FILE__, __LINE__); \
        }                                                                                     \
    } while (0)
#endif
