#pragma once
// After a page photograph the view is put back to its size and its scroll position; meanwhile the engine
// may report the enlarged page's own positions (typically (0, 0) once). Those must not reach followers, or
// they jump to the top and back. The guard holds reports back from the restore until the restored
// position is reported, or until it is cleared (the caller's deadline, for a page that cannot reach it).
#include <optional>

class KVRWebScrollRestore {
public:
    // Reports stop passing until (x, y) is reported.
    void expect(int x, int y) { target_ = Target{x, y}; }
    void clear() { target_.reset(); }
    bool waiting() const { return target_.has_value(); }

    // Whether a reported position goes on to the followers. The restored one does, and ends the wait.
    bool pass(int x, int y) {
        if (!target_) return true;
        // Positions come as whole CSS pixels from a fractional, zoomed value: one off is the same place.
        if (near(x, target_->x) && near(y, target_->y)) {
            target_.reset();
            return true;
        }
        return false;
    }

private:
    struct Target {
        int x, y;
    };
    static bool near(int a, int b) { return a - b <= 1 && b - a <= 1; }
    std::optional<Target> target_;
};
