#pragma once
// The one-line JSON reports of the development server and the bot. Keys stay in the order they are
// written, so every run prints the same shape and a script may match a line by its first key. Text that
// is not valid UTF-8 (a user name or a chat line off the wire) is written with U+FFFD in place of the bad
// bytes: a report never fails over what a peer sent.
#include <nlohmann/json.hpp>
#include <string>

namespace kvr {
using ReportJson = nlohmann::ordered_json;

inline std::string reportText(const ReportJson& report) {
    return report.dump(-1, ' ', false, ReportJson::error_handler_t::replace);
}
}  // namespace kvr
