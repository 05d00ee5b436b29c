// Document conversion: PDF pages, text pages and pictures into page files, their names and limits.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>

#include "board/KVRDocumentConverter.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;

namespace {
// Every page name is derived from this second plus a count.
constexpr int64_t kSecond = 1'700'000'000;

// The clock is frozen, so the names in these tests are predictable.
KVRWallClock fixedClock() {
    return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kSecond)); };
}

// A PDF of `pages` pages of `width` × `height` points, each with a black mark in its middle.
std::string writePdf(const fs::path& path, int pages, QSizeF points = {300, 200}) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dpi one painter unit is one point. The mark covers the middle half of the page, so the
    // centre is black and the corners are white.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.fillRect(QRectF(points.width() / 4, points.height() / 4, points.width() / 2, points.height() / 2),
                         Qt::black);
    }
    painter.end();
    return path.string();
}

std::string writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string name(const std::string& path) { return fs::path(path).filename().string(); }
}  // namespace

TEST(KVRDocumentConverterTest, PdfPagesAreNumberedFromTheSecondAndRenderedOnWhite) {
    KVRTempDir dir;
    KVRDocumentConverter converter(nullptr, fixedClock());
    // 12 pages are used, which is more than 9, so the names need two-digit offsets (kSecond + 11).
    const auto pages = converter.convert(writePdf(dir.path() / "deck.pdf", 12), dir.str() + "/out/");
    ASSERT_EQ(pages.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(name(pages[i]), std::to_string(kSecond + i) + ".png");
    const QImage first(QString::fromStdString(pages.front()));
    // A 300×200 pt page gives a 300×200 px image.
    ASSERT_EQ(first.size(), QSize(300, 200));  // 1 pt = 1 px
    for (const QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 199), QPoint(299, 199)})
        EXPECT_EQ(first.pixelColor(corner), QColor(Qt::white)) << corner.x() << "," << corner.y();
    EXPECT_EQ(first.pixelColor(150, 100), QColor(Qt::black));
    // imageList holds the same paths that convert returned.
    EXPECT_EQ(converter.imageList(), pages);
}

TEST(KVRDocumentConverterTest, WhatIsNoDocumentProducesNothing) {
    KVRTempDir dir;
    KVRDocumentConverter converter(nullptr, fixedClock());
    const std::string prefix = dir.str() + "/out/";
    // Each of these fails for its own reason: an empty PDF, a non-PDF ".doc", a ".png" that is not
    // a picture, an executable, and a missing file. All of them return an empty list.
    EXPECT_TRUE(converter.convert(writeText(dir.path() / "empty.pdf", ""), prefix).empty());
    EXPECT_TRUE(converter.convert(writeText(dir.path() / "letter.doc", "not a PDF at all"), prefix).empty());
    EXPECT_TRUE(converter.convert(writeText(dir.path() / "fake.png", "not a picture"), prefix).empty());
    EXPECT_TRUE(converter.convert(writeText(dir.path() / "tool.exe", "MZ"), prefix).empty());
    EXPECT_TRUE(converter.convert((dir.path() / "missing.pdf").string(), prefix).empty());
    // The output folder is either not created or left empty.
    EXPECT_FALSE(fs::exists(prefix) && !fs::is_empty(prefix));
}

TEST(KVRDocumentConverterTest, TextBecomesOneWhitePageWithBlackText) {
    KVRTempDir dir;
    KVRDocumentConverter converter(nullptr, fixedClock());
    std::string long_(5000, 'x');
    // Every eighth character is a space, so the 5000 characters can wrap over many lines of the
    // single page.
    for (size_t i = 7; i < long_.size(); i += 8) long_[i] = ' ';
    const auto pages = converter.convert(writeText(dir.path() / "poll.txt", "Question 1\n" + long_), dir.str() + "/");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(name(pages[0]), std::to_string(kSecond) + ".png");
    const QImage page(QString::fromStdString(pages[0]));
    ASSERT_EQ(page.size(), QSize(1024, 768));
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) dark += qGray(page.pixel(x, y)) < 128;
    // Dark pixels are counted in the top-left 200×30 box, where the first line ("Question 1")
    // lands.
    EXPECT_GT(dark, 20);  // the first line is drawn at the top left
}

TEST(KVRDocumentConverterTest, PicturesAreCopiedAsThemselvesAndHugeOnesScaledDown) {
    KVRTempDir dir;
    KVRDocumentConverter::Limits limits;
    // With these limits, a 600×300 picture scales by 100/600 to 100×50, which is 5000 pixels,
    // exactly at the area limit.
    limits.maxSide = 100;
    limits.maxPixels = 5000;
    KVRDocumentConverter converter(nullptr, fixedClock(), limits);
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    small.save(QString::fromStdString((dir.path() / "small.jpg").string()));
    const auto copied = converter.convert((dir.path() / "small.jpg").string(), dir.str() + "/out/");
    ASSERT_EQ(copied.size(), 1u);
    // A picture within the limits keeps its own format and extension.
    EXPECT_EQ(name(copied[0]), std::to_string(kSecond) + ".jpg");

    QImage big(600, 300, QImage::Format_RGB32);
    big.fill(Qt::blue);
    big.save(QString::fromStdString((dir.path() / "big.png").string()));
    const auto scaled = converter.convert((dir.path() / "big.png").string(), dir.str() + "/out/");
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_EQ(QImage(QString::fromStdString(scaled[0])).size(), QSize(100, 50));

    // A PDF page past the limits is rendered at the reduced size, never at its own.
    const auto page = converter.convert(writePdf(dir.path() / "poster.pdf", 1, {600, 300}), dir.str() + "/out/");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(QImage(QString::fromStdString(page[0])).size(), QSize(100, 50));
}

TEST(KVRDocumentConverterTest, FitScaleKeepsEveryPageWithinSideAndArea) {
    // The default limits, as the assertions below bound them, are 4096 per side and 16e6 pixels in
    // area.
    const KVRDocumentConverter::Limits limits;
    struct Case {
        double w, h;
    };
    for (const Case c :
         {Case{595, 842}, Case{4096, 100}, Case{20000, 10}, Case{5000, 5000}, Case{14400, 14400}, Case{0, 100}}) {
        const double s = KVRDocumentConverter::fitScale(c.w, c.h, limits);
        EXPECT_LE(s, 1.0);
        EXPECT_LE(c.w * s, 4096.0 + 1e-6) << c.w << "x" << c.h;
        EXPECT_LE(c.h * s, 4096.0 + 1e-6) << c.w << "x" << c.h;
        EXPECT_LE(c.w * s * c.h * s, 16e6 + 1) << c.w << "x" << c.h;
    }
    // An A4-sized page, 595×842, is within every limit and is not scaled.
    EXPECT_EQ(KVRDocumentConverter::fitScale(595, 842, limits), 1.0);
}

TEST(KVRDocumentConverterTest, TooManyPagesAreRefusedWithAMessage) {
    KVRTempDir dir;
    KVRManualRunLoop loop;
    KVRDocumentConverter::Limits limits;
    limits.maxPages = 3;
    // The loop lives on the stack, so the shared_ptr gets a deleter that does nothing.
    KVRDocumentConverter converter(std::shared_ptr<KVRRunLoop>(&loop, [](KVRRunLoop*) {}), fixedClock(), limits);
    std::string message;
    converter.setRefused([&](const std::string& m) { message = m; });
    EXPECT_TRUE(converter.convert(writePdf(dir.path() / "long.pdf", 4), dir.str() + "/out/").empty());
    // The refusal message is delivered through the loop, so it arrives only after runPending.
    loop.runPending();
    EXPECT_NE(message.find("long.pdf"), std::string::npos) << message;
    EXPECT_NE(message.find("4 pages"), std::string::npos) << message;
}

TEST(KVRDocumentConverterTest, ARerunInTheSameSecondReusesNoName) {
    KVRTempDir dir;
    const std::string prefix = dir.str() + "/out/";
    fs::create_directories(prefix);
    // A page of an earlier run that is still in the folder, and one the content set already holds.
    writeText(prefix + std::to_string(kSecond + 1) + ".png", "older page");
    KVRDocumentConverter converter(nullptr, fixedClock());
    // Names reported as taken are skipped. The second run would take +4, so it moves on to +5.
    converter.setNameTaken([](const std::string& n) { return n == std::to_string(kSecond + 4) + ".png"; });
    const auto first = converter.convert(writePdf(dir.path() / "a.pdf", 2), prefix);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(name(first[0]), std::to_string(kSecond + 2) + ".png");
    EXPECT_EQ(name(first[1]), std::to_string(kSecond + 3) + ".png");
    const auto second = converter.convert(writePdf(dir.path() / "b.pdf", 2), prefix);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(name(second[0]), std::to_string(kSecond + 5) + ".png");
    std::ifstream older(prefix + std::to_string(kSecond + 1) + ".png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older page");
}

TEST(KVRDocumentConverterTest, WorkerReportsPagesAndTheResultOnTheMainThread) {
    KVRTempDir dir;
    auto loop = std::make_shared<KVRManualRunLoop>();
    KVRDocumentConverter converter(loop, fixedClock());
    std::vector<std::pair<int, int>> progress;
    // Progress reports are counted against the document's page count: 1 of 3, then 2 of 3, then 3
    // of 3.
    converter.setProgress([&](int page, int pages) {
        EXPECT_TRUE(loop->isMainThread());
        progress.emplace_back(page, pages);
    });
    std::optional<std::vector<std::string>> result;
    converter.convertAsync(writePdf(dir.path() / "three.pdf", 3), dir.str() + "/out/",
                           [&](std::vector<std::string> pages) {
                               EXPECT_TRUE(loop->isMainThread());
                               result = std::move(pages);
                           });
    // Conversion runs on a worker, so the loop is pumped repeatedly until the result callback has
    // run on the main thread.
    ASSERT_TRUE(kvrtest::eventually([&] {
        loop->runPending();
        return result.has_value();
    }));
    EXPECT_EQ(result->size(), 3u);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}
