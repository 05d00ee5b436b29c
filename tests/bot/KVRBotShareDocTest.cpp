// kelvara-bot's documents: one bot turns a PDF into board pages and shows the first; the other learns the
// whole document from the content set and fetches every page.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <filesystem>

#include "app/KVRReportJson.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

using namespace std::chrono_literals;

namespace {
kvr::ReportJson lastReport(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return nullptr;
    auto start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return kvr::ReportJson::parse(text.substr(start, end - start + 1), nullptr, false);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The bot's board showed a page image (not a whiteboard page).
bool showsDocumentPage(const std::string& text) {
    const std::string shows = "kelvara-bot: shows ";
    for (auto at = text.find(shows); at != std::string::npos; at = text.find(shows, at + 1))
        if (text.substr(at, text.find('\n', at) - at).find(".png (") != std::string::npos) return true;
    return false;
}

// Pages of text, each numbered, so each page image differs.
void writePdf(const std::string& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QSizeF(400, 300), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.drawText(QPointF(40, 60), QString("Lecture page %1").arg(i + 1));
    }
    painter.end();
}
}  // namespace

class BotShareDoc : public KVRDevServerRoom {};

TEST_F(BotShareDoc, TheOtherBotFetchesEveryPageOfASharedDocument) {
    const std::string pdf = path("lecture.pdf");
    writePdf(pdf, 12);
    const std::string base = "KELVARA_HTTP_BASE=http://127.0.0.1:" + std::to_string(server.ports().http);
    // Page images are cached by file name in the temporary folder; each bot gets its own, apart from each
    // other and from every other test running beside this one.
    for (const char* t : {"lect-tmp", "stud-tmp"}) std::filesystem::create_directories(path(t));
    kvrtest::ChildProcess lect({"/usr/bin/env", base, "TMPDIR=" + path("lect-tmp"), KVR_BOT_EXE, "--url",
                                url("lect1", 1), "--wait-users", "2", "--share-doc", "0.2:" + pdf},
                               path("lect.out"));
    // Without document control a student's document is refused before anything is converted.
    kvrtest::ChildProcess stud({"/usr/bin/env", base, "TMPDIR=" + path("stud-tmp"), KVR_BOT_EXE, "--url",
                                url("stud1", 0), "--wait-users", "2", "--share-doc", "0.2:" + pdf},
                               path("stud.out"));
    auto done = [&] {
        const auto text = kvrtest::readFile(path("stud.out"));
        // The listing may finish its fetches before the announcement of the shown page is handled (on a
        // loaded machine the room's events start late), so the page's showing is waited for as well.
        return count(text, "kelvara-bot: fetched page ") >= 12 && showsDocumentPage(text) &&
               text.find("share-doc " + pdf + " failed") != std::string::npos;
    };
    ASSERT_TRUE(kvrtest::eventually(done, 60s))
        << kvrtest::readFile(path("lect.out")) << kvrtest::readFile(path("stud.out"));
    lect.terminate();
    stud.terminate();
    EXPECT_EQ(lect.wait(10s), 0);
    EXPECT_EQ(stud.wait(10s), 0);

    const std::string lectOut = kvrtest::readFile(path("lect.out"));
    const auto l = lastReport(lectOut);
    ASSERT_TRUE(l.is_object()) << lectOut;
    const kvr::ReportJson shared = {{{"file", pdf}, {"pages", 12}, {"result", "ok"}}};
    EXPECT_EQ(l["sharedDocuments"], shared) << lectOut;
    // A line per tenth of the conversion and of each page's upload, no more.
    EXPECT_EQ(count(lectOut, "kelvara-bot: conversion "), 10u) << lectOut;
    EXPECT_NE(lectOut.find("kelvara-bot: conversion 100% (page 12 of 12)"), std::string::npos) << lectOut;
    EXPECT_EQ(count(lectOut, ".png 100%"), 12u) << lectOut;

    const std::string studOut = kvrtest::readFile(path("stud.out"));
    const auto s = lastReport(studOut);
    ASSERT_TRUE(s.is_object()) << studOut;
    const kvr::ReportJson refused = {{{"file", pdf}, {"pages", 0}, {"result", "failed: no document control"}}};
    EXPECT_EQ(s["sharedDocuments"], refused) << studOut;
    std::vector<std::string> pages;
    for (const auto& c : s["contents"]) {
        if (c["title"] != "lecture.pdf") continue;
        pages.push_back(c["page"]);
        EXPECT_GT(c["fetched"].get<uint64_t>(), 0u) << c.dump();
        EXPECT_EQ(c["shown"], c["page"] == "Page 001") << c.dump();
    }
    ASSERT_EQ(pages.size(), 12u) << s["contents"].dump();
    EXPECT_EQ(pages.front(), "Page 001");
    EXPECT_EQ(pages.back(), "Page 012");
}
