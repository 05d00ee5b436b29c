#pragma once
// Pages the development server makes itself for the shared web area's tests and demo: a tall page with
// numbered, coloured bands to scroll through, a second page to link to, and a page without a title.
#include <optional>
#include <string>
#include <string_view>

namespace KVRDevWebPages {
// Height of the tall page and of each band in it, in CSS pixels.
inline constexpr int kTallHeight = 10000;
inline constexpr int kBandHeight = 500;

// The band colour as "#rrggbb"; bands are numbered from 0 at the top.
std::string bandColor(int band);
// The page a GET target names ("/web/tall.html", query and fragment ignored), or nothing.
std::optional<std::string> page(std::string_view target);
// A page that shows a received form body verbatim, HTML-escaped, inside <pre id="body">.
std::string echoPage(std::string_view body);
}  // namespace KVRDevWebPages
