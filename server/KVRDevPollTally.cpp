/*
 * Counts poll answers per sub-room number. A registration pre-fills a zero count for every allowed
 * answer, so later answers, summaries and pages never meet a missing key. The summary walks the
 * fixed answer lists, so the options always appear in the same order.
 */
#include "KVRDevPollTally.h"

namespace {
const char* const kYesNo[] = {"Y", "N"};
const char* const kChoices[] = {"1", "2", "3", "4", "5"};

// Answers come from the network: only the listed ones are counted, so nothing else reaches the page.
template <size_t N>
bool isOneOf(const std::string& value, const char* const (&allowed)[N]) {
    for (const char* a : allowed)
        if (value == a) return true;
    return false;
}
}  // namespace

void KVRDevPollTally::registered(int64_t roomNo, const std::string& type) {
    Poll poll;
    // Any type other than "2" gets the five choices, and registering the same sub-room again
    // discards its earlier counts.
    poll.yesNo = type == "2";
    if (poll.yesNo)
        for (const char* a : kYesNo) poll.counts[a] = 0;
    else
        for (const char* a : kChoices) poll.counts[a] = 0;
    polls_[roomNo] = std::move(poll);
}

bool KVRDevPollTally::answered(int64_t roomNo, const std::string& answer) {
    auto it = polls_.find(roomNo);
    if (it == polls_.end()) return false;
    // An answer such as "Y" to a choice poll is refused rather than counted.
    if (it->second.yesNo ? !isOneOf(answer, kYesNo) : !isOneOf(answer, kChoices)) return false;
    ++it->second.counts[answer];
    return true;
}

std::string KVRDevPollTally::summary(int64_t roomNo) const {
    auto it = polls_.find(roomNo);
    if (it == polls_.end()) return {};
    std::string out;
    auto add = [&](const char* key) {
        if (!out.empty()) out += ' ';
        out += std::string(key) + ' ' + std::to_string(it->second.counts.at(key));
    };
    if (it->second.yesNo)
        for (const char* a : kYesNo) add(a);
    else
        for (const char* a : kChoices) add(a);
    return out;
}

std::string KVRDevPollTally::page(const std::string& title) const {
    std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                      "</title></head><body><h1>" + title + "</h1>\n";
    if (polls_.empty()) out += "<p>No poll yet.</p>\n";
    // The map keeps the polls in ascending sub-room order, so the page lists them that way.
    for (const auto& [room, poll] : polls_)
        out += "<p class=\"tally\" data-room=\"" + std::to_string(room) + "\">" + summary(room) + "</p>\n";
    return out + "</body></html>\n";
}
