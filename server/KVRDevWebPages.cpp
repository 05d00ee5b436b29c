/*
 * Builds the development server's own HTML pages. page matches a GET path, stripped of its query
 * and fragment, against three fixed pages; the tall one is assembled from bands coloured by
 * bandColor. echoPage wraps an escaped form body.
 */
#include "KVRDevWebPages.h"

#include <cstdio>

namespace KVRDevWebPages {

std::string bandColor(int band) {
    // Far-apart hues so that a screenshot tells the bands apart.
    static const char* const kColors[] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231",
                                          "#911eb4", "#46f0f0", "#f032e6", "#bcf60c", "#fabebe"};
    // Colours repeat every ten bands, so band 12 gets the third colour.
    return kColors[band % 10];
}

namespace {
std::string tallPage() {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tall page</title>"
        "<style>body{margin:0;font-family:sans-serif}div.band{height:" +
        std::to_string(kBandHeight) +
        "px;font-size:64px;color:#fff}</style></head><body>"
        "<p style=\"position:absolute;top:10px;left:200px\"><a href=\"/web/second.html\">Second page</a></p>";
    // With a height of 10000 and bands of 500 this makes twenty bands, 0 to 19.
    for (int band = 0; band * kBandHeight < kTallHeight; ++band) {
        html += "<div class=\"band\"";
        // Only band 10 starts at 5000 px, half the height, so it alone carries id "mid".
        if (band * kBandHeight == kTallHeight / 2) html += " id=\"mid\"";
        html += " style=\"background:" + bandColor(band) + "\">" + std::to_string(band) + "</div>";
    }
    return html + "</body></html>\n";
}
}  // namespace

std::optional<std::string> page(std::string_view target) {
    // With neither '?' nor '#', find_first_of gives npos and the whole target stays;
    // "/web/tall.html?x=1#top" becomes "/web/tall.html".
    target = target.substr(0, target.find_first_of("?#"));
    if (target == "/web/tall.html") return tallPage();
    if (target == "/web/second.html")
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Second page</title></head><body>"
               "<h1>Second page</h1><p><a href=\"/web/tall.html\">Back to the tall page</a></p></body></html>\n";
    if (target == "/web/untitled.html")
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>This page has no title.</p>"
               "</body></html>\n";
    return std::nullopt;
}

std::string echoPage(std::string_view body) {
    std::string escaped;
    for (char c : body) {
        switch (c) {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            // '&' is escaped too, so an entity in the body shows as typed rather than being
            // interpreted.
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Received form</title></head><body>"
           "<pre id=\"body\">" +
           escaped + "</pre></body></html>\n";
}

}  // namespace KVRDevWebPages
