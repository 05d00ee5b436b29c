/*
 * Reports a view called off the main thread: the first function prints and aborts, the second logs
 * once per call site.
 */
#include "platform/KVRThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "app/KVRLog.h"

namespace kvr {
void mainThreadViolation(const char* function, const char* file, int line) {
    std::fprintf(stderr, "kelvara: %s called off the main thread (%s:%d); views run on the main thread only\n",
                 function, file, line);
    std::fflush(stderr);
    std::abort();
}

void mainThreadViolationOnce(std::atomic<bool>& logged, const char* function, const char* file, int line) {
    // exchange returns the previous value, so only the first caller at a given site logs.
    if (logged.exchange(true)) return;
    KVRLog("thread check : %s called off the main thread (%s:%d); views run on the main thread only", function, file,
           line);
}
}  // namespace kvr
