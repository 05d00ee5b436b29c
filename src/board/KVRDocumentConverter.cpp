/*
 * Converts a PDF, text file or picture into numbered page images under a folder prefix, either on
 * the calling thread or on one worker thread at a time. convert picks the path by file kind and
 * stores the result under mutex_ for imageList and getAt. Each path reserves its file names
 * through firstFreeSecond, which also guards lastIssued_ with mutex_. Progress and refusals are
 * logged on the converting thread and posted to the run loop, where they reach the callbacks only
 * while alive_ exists.
 */
#include "board/KVRDocumentConverter.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"

namespace fs = std::filesystem;

namespace {
// The extension without its dot, case kept ("a/b.JPG" gives "JPG"), or "" when there is none.
std::string extensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}
}  // namespace

KVRDocumentConverter::KVRDocumentConverter(std::shared_ptr<KVRRunLoop> runLoop, KVRWallClock clock, Limits limits)
    : runLoop_(std::move(runLoop)), clock_(std::move(clock)), limits_(limits),
      alive_(std::make_shared<KVRDocumentConverter*>(this)) {}

KVRDocumentConverter::~KVRDocumentConverter() {
    // A running convertDocumentFile sees stop_ before its next page, and the join holds
    // destruction until the worker has left.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

double KVRDocumentConverter::fitScale(double width, double height, const Limits& limits) {
    if (width <= 0 || height <= 0) return 1.0;
    // Example with the defaults: 8000×2000 gives min(1, 0.512, 2.048) = 0.512, which is 4096×1024.
    // That is 4,194,304 px, under the pixel cap, so 0.512 stands.
    double scale = std::min({1.0, limits.maxSide / width, limits.maxSide / height});
    const double pixels = width * scale * height * scale;
    // Example: 4096×4096 keeps side scale 1 but has 16,777,216 px. It is scaled by sqrt(16e6 /
    // 16,777,216) = 0.9765625, which is exactly 4000×4000.
    if (pixels > static_cast<double>(limits.maxPixels))
        scale *= std::sqrt(static_cast<double>(limits.maxPixels) / pixels);
    return scale;
}

std::vector<std::string> KVRDocumentConverter::convert(const std::string& source, const std::string& folderPrefix) {
    std::vector<std::string> produced;
    // A text file is drawn even though it also counts as a document; then PDFs, then pictures.
    if (KVRGlobalData::isTxtDocumentFile(source))
        produced = convertWithData(source, folderPrefix);
    else if (KVRGlobalData::isDocumentFile(source))
        produced = convertDocumentFile(source, folderPrefix);
    else if (KVRGlobalData::isImageFile(source))
        produced = convertImageFile(source, folderPrefix);
    else
        KVRLog("converter: %s is no document, text or picture", source.c_str());
    // A failed or unknown file stores an empty list, so imageList never shows an older
    // conversion's pages.
    std::lock_guard lock(mutex_);
    imageList_ = produced;
    return produced;
}

void KVRDocumentConverter::convertAsync(const std::string& source, const std::string& folderPrefix, Done done) {
    // One conversion at a time; the uploader never asks for a second before the first has reported.
    if (worker_.joinable()) worker_.join();
    stop_ = false;
    worker_ = std::thread([this, source, folderPrefix, done = std::move(done)] {
        auto produced = convert(source, folderPrefix);
        // The posted task captures only `done` and the paths, not this.
        runLoop_->post([done, produced = std::move(produced)] { done(produced); });
    });
}

std::vector<std::string> KVRDocumentConverter::imageList() const {
    std::lock_guard lock(mutex_);
    return imageList_;
}

std::string KVRDocumentConverter::getAt(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < imageList_.size() ? imageList_[index] : std::string();
}

int64_t KVRDocumentConverter::firstFreeSecond(const std::string& prefix, int64_t pages, const std::string& ext) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    // lastIssued_ + 1 keeps two conversions within one second from sharing names.
    int64_t start = std::max(now, lastIssued_ + 1);
    for (int64_t i = 0; i < pages; ++i) {
        const std::string name = std::to_string(start + i) + "." + ext;
        std::error_code ec;
        // nameTaken_ runs on whichever thread converts, with mutex_ held.
        if (fs::exists(prefix + name, ec) || (nameTaken_ && nameTaken_(name))) {
            start = start + i + 1;  // restart the run after the taken name
            // Example: now 1000, 3 pages, 1001.png exists. The collision at i = 1 moves start to
            // 1002, and i = -1 becomes 0 after ++i, so 1002–1004 are checked and issued.
            i = -1;
        }
    }
    lastIssued_ = start + pages - 1;
    return start;
}

bool KVRDocumentConverter::writePng(const QImage& image, const std::string& path) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up as a failed save.
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (image.save(QString::fromStdString(path), "PNG")) return true;
    KVRLog("converter: could not write %s", path.c_str());
    return false;
}

std::vector<std::string> KVRDocumentConverter::convertDocumentFile(const std::string& source,
                                                                   const std::string& prefix) {
    QPdfDocument pdf;
    if (pdf.load(QString::fromStdString(source)) != QPdfDocument::Error::None) {
        KVRLog("converter: %s is not a readable PDF", source.c_str());
        return {};
    }
    const int pages = pdf.pageCount();
    if (pages <= 0) {
        KVRLog("converter: %s has no pages", source.c_str());
        return {};
    }
    // Only this limit refuses a document and calls refused_; size limits scale pages instead.
    if (pages > limits_.maxPages) {
        refuse(fs::path(source).filename().string() + ": " + std::to_string(pages) + " pages, at most " +
               std::to_string(limits_.maxPages) + " can be shown");
        return {};
    }
    // The names of all pages are reserved before the first render, so the pages get consecutive
    // seconds.
    const int64_t start = firstFreeSecond(prefix, pages, "png");
    std::vector<std::string> produced;
    for (int i = 0; i < pages; ++i) {
        // On a stop, pages already written are not returned.
        if (stop_) return {};
        const QSizeF points = pdf.pagePointSize(i);
        const double scale = fitScale(points.width(), points.height(), limits_);
        // Example: a 595.3×841.9 pt page has scale 1 and becomes 596×842 px; ceil and the 1 px
        // floor keep a fractional or tiny page from vanishing.
        const QSize size(std::max(1, static_cast<int>(std::ceil(points.width() * scale))),
                         std::max(1, static_cast<int>(std::ceil(points.height() * scale))));
        const QImage rendered = pdf.render(i, size);
        // Pages are transparent where nothing is drawn; the board shows them on white.
        QImage page(size, QImage::Format_RGB32);
        page.fill(Qt::white);
        // A render that yields no image still writes a plain white page.
        if (!rendered.isNull()) {
            QPainter painter(&page);
            painter.drawImage(0, 0, rendered);
        }
        const std::string path = prefix + std::to_string(start + i) + ".png";
        if (!writePng(page, path)) return {};
        produced.push_back(path);
        report(i + 1, pages);
    }
    return produced;
}

std::vector<std::string> KVRDocumentConverter::convertImageFile(const std::string& source, const std::string& prefix) {
    QImageReader reader(QString::fromStdString(source));
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) {
        KVRLog("converter: %s is not a readable picture", source.c_str());
        return {};
    }
    const double scale = fitScale(size.width(), size.height(), limits_);
    // A picture within the limits is copied byte for byte and keeps its own extension. The copy
    // fails if the target exists, which the reserved name avoids. No progress is reported for
    // pictures.
    if (scale >= 1.0) {
        const std::string ext = extensionOf(source);
        const std::string path = prefix + std::to_string(firstFreeSecond(prefix, 1, ext)) + "." + ext;
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (!fs::copy_file(source, path, ec) || ec) {
            KVRLog("converter: could not copy %s: %s", source.c_str(), ec.message().c_str());
            return {};
        }
        return {path};
    }
    // Too large to show: decoded straight at the reduced size, never at the full one.
    reader.setScaledSize(QSize(std::max(1, static_cast<int>(size.width() * scale)),
                               std::max(1, static_cast<int>(size.height() * scale))));
    const QImage image = reader.read();
    if (image.isNull()) {
        KVRLog("converter: %s could not be decoded", source.c_str());
        return {};
    }
    const std::string path = prefix + std::to_string(firstFreeSecond(prefix, 1, "png")) + ".png";
    if (!writePng(image, path)) return {};
    return {path};
}

std::vector<std::string> KVRDocumentConverter::convertWithData(const std::string& source, const std::string& prefix) {
    QFile file(QString::fromStdString(source));
    if (!file.open(QIODevice::ReadOnly)) {
        KVRLog("converter: could not read %s", source.c_str());
        return {};
    }
    // Only the first maxTextBytes are read; an empty file still yields one blank page.
    const QString text = QString::fromUtf8(file.read(limits_.maxTextBytes));
    QImage page(1024, 768, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        QFont font("Arial");
        font.setPixelSize(18);
        font.setUnderline(false);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The page is a fixed 1024×768 with 18 px text wrapped at words; text past the bottom edge
        // is lost.
        painter.drawText(page.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    const std::string path = prefix + std::to_string(firstFreeSecond(prefix, 1, "png")) + ".png";
    if (!writePng(page, path)) return {};
    report(1, 1);
    return {path};
}

void KVRDocumentConverter::report(int page, int pages) {
    // Page 1 starts a new conversion, so the log percentages restart from zero.
    if (page <= 1) logSteps_.reset();
    if (auto percent = logSteps_.step(static_cast<uint64_t>(page), static_cast<uint64_t>(pages)))
        KVRLog("converter: %d%% (page %d of %d)", *percent, page, pages);
    if (!runLoop_) return;
    std::weak_ptr<KVRDocumentConverter*> alive = alive_;
    // Both the owner's progress callback and the uploader's page callback receive every page.
    runLoop_->post([alive, page, pages] {
        auto self = alive.lock();
        if (!self) return;
        if ((*self)->progress_) (*self)->progress_(page, pages);
        if ((*self)->pageProgress_) (*self)->pageProgress_(page, pages);
    });
}

void KVRDocumentConverter::refuse(const std::string& message) {
    KVRLog("converter: refused %s", message.c_str());
    // Without a run loop a refusal is only logged.
    if (!runLoop_) return;
    std::weak_ptr<KVRDocumentConverter*> alive = alive_;
    runLoop_->post([alive, message] {
        if (auto self = alive.lock())
            if ((*self)->refused_) (*self)->refused_(message);
    });
}
