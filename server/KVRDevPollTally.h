#pragma once
// The portal's side of the polls: which poll each sub-room runs and how its answers stand. A
// registration starts a fresh count for its sub-room; answers count against the latest one. The tally
// is written into both portal result pages so that a client reading them sees the counts.
#include <cstdint>
#include <map>
#include <string>

class KVRDevPollTally {
public:
    // Type "1" is a choice among 1 to 5, "2" is yes/no.
    void registered(int64_t roomNo, const std::string& type);
    // False (and not counted) when the sub-room runs no poll or the answer does not fit its type.
    bool answered(int64_t roomNo, const std::string& answer);

    // "Y 1 N 1" for a yes/no poll, "1 0 2 3 3 0 4 0 5 0" (option, count) for a choice poll; empty when
    // the sub-room has no poll.
    std::string summary(int64_t roomNo) const;
    // One result page: a paragraph per sub-room, marked with its number, so it can be read back.
    std::string page(const std::string& title) const;

private:
    struct Poll {
        bool yesNo = false;
        std::map<std::string, int64_t> counts;
    };
    std::map<int64_t, Poll> polls_;
};
