// Documents into board pages: pages per second of the converter for a 50-page text PDF and for one page
// holding a 3000 × 2000 photo-like picture, each beside a bare loop that only renders each page and saves
// it as PNG, on the same files in the same run. Prints both rates and their ratio.
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/KVRLog.h"
#include "board/KVRDocumentConverter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// Coordinates are in points because the resolution is 72 and the margins are zero; 60 lines spaced
// 12 apart from y = 60 put the last baseline at 60 + 59 × 12 = 768, inside the A4 height of about
// 842 points.
void writeTextPdf(const std::string& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font("Liberation Serif");
    font.setPixelSize(11);
    painter.setFont(font);
    for (int p = 0; p < pages; ++p) {
        // The writer already holds the first page, so a new page is started only before each later
        // one.
        if (p > 0) writer.newPage();
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(50, 60 + line * 12),
                             QString("Page %1, line %2: the lecture notes go on in plain running text here.")
                                 .arg(p + 1)
                                 .arg(line + 1));
    }
}

// Smooth gradients under fine noise, as a photograph has, so PNG cannot shrink it to nothing.
void writePicturePdf(const std::string& path) {
    QImage picture(3000, 2000, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // A fixed seed advanced by a linear congruential step for each pixel gives the same
            // noise on every run.
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15, so the noise runs from -8 to 7.
            const int noise = static_cast<int>(seed >> 28) - 8;
            const int r = std::clamp(static_cast<int>(128 + 100 * std::sin(x / 300.0)) + noise, 0, 255);
            const int g = std::clamp(static_cast<int>(128 + 100 * std::cos(y / 200.0)) + noise, 0, 255);
            // Only blue needs the clamp: (x + y) / 20 reaches (2999 + 1999) / 20 = 249, and noise
            // of 7 would make 256, which is cut to 255, while small sums below 0 become 0; red and
            // green stay within 20..235.
            const int b = std::clamp((x + y) / 20 + noise, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    QPdfWriter writer(QString::fromStdString(path));
    // At resolution 72 the painter works in points, so drawImage fills the 3000 × 2000 point page
    // exactly, one point per picture pixel.
    writer.setPageSize(QPageSize(QSizeF(3000, 2000), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.drawImage(QRectF(0, 0, 3000, 2000), picture);
}

// Pages per second of rendering each page at its natural size and saving it, nothing else.
double bareLoop(const std::string& pdfPath, const fs::path& folder) {
    // The clock starts before loading, so opening the PDF counts against the bare rate too.
    const auto start = Clock::now();
    QPdfDocument pdf;
    pdf.load(QString::fromStdString(pdfPath));
    const int pages = pdf.pageCount();
    for (int i = 0; i < pages; ++i) {
        const QSizeF points = pdf.pagePointSize(i);
        // Rendering at the point size rounded up gives one pixel per point, e.g. 3000 × 2000 for
        // the picture page and about 596 × 842 for an A4 page.
        const QImage image = pdf.render(
            i, QSize(static_cast<int>(std::ceil(points.width())), static_cast<int>(std::ceil(points.height()))));
        image.save(QString::fromStdString((folder / ("bare" + std::to_string(i) + ".png")).string()), "PNG");
    }
    return pages / std::chrono::duration<double>(Clock::now() - start).count();
}

double converter(const std::string& pdfPath, const fs::path& folder, size_t& produced) {
    // The converter is built before the clock starts, so only convert is timed, and the size of
    // its result is taken as the pages produced.
    KVRDocumentConverter c(nullptr);
    const auto start = Clock::now();
    // Appending an empty path gives the folder a trailing separator.
    produced = c.convert(pdfPath, (folder / "").string()).size();
    return produced / std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(const char* what, const std::string& pdf, const fs::path& folder) {
    // The bare loop runs first and writes into the same folder, its files named bare0.png upward.
    const double bare = bareLoop(pdf, folder);
    size_t produced = 0;
    const double measured = converter(pdf, folder, produced);
    std::printf("%-34s converter %7.2f pages/s (%zu pages)   bare render+save %7.2f pages/s   ratio %.2f\n", what,
                measured, produced, bare, bare > 0 ? measured / bare : 0.0);
}
}  // namespace

int main(int argc, char** argv) {
    KVRLogSettings::setEnabled(false);
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string text;
        std::getline(load, text);
        std::printf("load average at start: %s\n", text.c_str());
    }
    // This is set before QGuiApplication is built, so the run needs no display unless the caller
    // chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // The process id keeps concurrent runs in separate folders.
    const fs::path work = fs::temp_directory_path() / ("kelvara-bench-documents-" + std::to_string(::getpid()));
    fs::create_directories(work / "out");
    const std::string text = (work / "text50.pdf").string();
    const std::string picture = (work / "picture.pdf").string();
    writeTextPdf(text, 50);
    writePicturePdf(picture);
    compare("50-page text PDF", text, work / "out");
    compare("3000x2000 photo-like picture page", picture, work / "out");
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing.
    fs::remove_all(work, ec);
    return 0;
}
