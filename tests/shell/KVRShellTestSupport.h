#pragma once
// Readable frames in failure messages.
#include <ostream>

#include "app/KVRRect.h"

inline void PrintTo(const KVRRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
