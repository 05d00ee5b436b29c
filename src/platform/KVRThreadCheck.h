#pragma once
// KVR_ASSERT_MAIN_THREAD(runLoop): ends the program with a clear message when the calling thread is not
// the run loop's main thread. Views are main-thread objects; a call from a socket or media thread would
// race the widgets, so it is caught where it happens instead of as a rare crash later. Compiled in when
// KVR_THREAD_CHECKS is defined (development and test builds); otherwise it costs nothing.
#include <cstdio>
#include <cstdlib>

#include "platform/KVRRunLoop.h"

namespace kvr {
[[noreturn]] inline void mainThreadViolation(const char* function, const char* file, int line) {
    std::fprintf(stderr, "kelvara: %s called off the main thread (%s:%d); views run on the main thread only\n",
                 function, file, line);
    std::fflush(stderr);
    std::abort();
}

// A missing run loop checks nothing: there is no main thread to compare with.
template <class Loop>
inline void checkMainThread(const Loop& loop, const char* function, const char* file, int line) {
    if (loop && !loop->isMainThread()) mainThreadViolation(function, file, line);
}
}  // namespace kvr

#ifdef KVR_THREAD_CHECKS
#define KVR_ASSERT_MAIN_THREAD(runLoop) ::kvr::checkMainThread((runLoop), __func__, __FILE__, __LINE__)
#else
#define KVR_ASSERT_MAIN_THREAD(runLoop) ((void)0)
#endif
