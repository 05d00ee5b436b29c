#pragma once
// Turns a document into board page images: each PDF page rendered at its natural size (1 pt = 1 px) on
// white, a text file drawn as one page, a picture copied as itself. Page files are named after the
// current second plus the page index, shifted forward so no name in use is overwritten. Pages are capped
// in size and count so a hostile document cannot exhaust memory or disk. The work runs on a worker thread
// (with its own PDF reader) and reports "page i of n" and the result on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/KVRProgressSteps.h"
#include "platform/KVRClock.h"
#include "platform/KVRRunLoop.h"
#include "tools/KVRContentUploaderController.h"

class QImage;

struct KVRDocumentConverterLimits {
    int maxSide = 4096;                 // px per side; larger pages are scaled down
    int64_t maxPixels = 16'000'000;     // px per page; larger pages are scaled down
    int maxPages = 500;                 // longer documents are refused
    int64_t maxTextBytes = 256 * 1024;  // text beyond one page is lost anyway
};

class KVRDocumentConverter : public KVRDocumentConverting {
public:
    using Limits = KVRDocumentConverterLimits;
    using Progress = std::function<void(int page, int pages)>;
    // Whether a page file name is already taken elsewhere (the board's content set); may be empty.
    using NameTaken = std::function<bool(const std::string& filename)>;
    using Refused = std::function<void(const std::string& message)>;

    explicit KVRDocumentConverter(std::shared_ptr<KVRRunLoop> runLoop, KVRWallClock clock = kvrSystemClock(),
                                  Limits limits = {});
    // Stops a running conversion after its current page and waits for it.
    ~KVRDocumentConverter() override;
    KVRDocumentConverter(const KVRDocumentConverter&) = delete;
    KVRDocumentConverter& operator=(const KVRDocumentConverter&) = delete;

    // Main thread; called there, after the fact.
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    void setPageProgress(PageProgress progress) override { pageProgress_ = std::move(progress); }
    void setNameTaken(NameTaken taken) { nameTaken_ = std::move(taken); }
    void setRefused(Refused refused) { refused_ = std::move(refused); }

    // Converts on the calling thread; the produced paths, none on failure.
    std::vector<std::string> convert(const std::string& source, const std::string& folderPrefix) override;
    // Converts on the worker thread; `done` runs on the main thread.
    void convertAsync(const std::string& source, const std::string& folderPrefix, Done done) override;

    // The paths of the last conversion.
    std::vector<std::string> imageList() const;
    size_t count() const { return imageList().size(); }
    std::string getAt(size_t index) const;

    // Scale that brings a w × h page within the limits (1 when it already is).
    static double fitScale(double width, double height, const Limits& limits);

private:
    std::vector<std::string> convertDocumentFile(const std::string& source, const std::string& prefix);
    std::vector<std::string> convertImageFile(const std::string& source, const std::string& prefix);
    std::vector<std::string> convertWithData(const std::string& source, const std::string& prefix);
    // First S at or after the current second for which no S..S+n-1 name is in use.
    int64_t firstFreeSecond(const std::string& prefix, int64_t pages, const std::string& ext);
    bool writePng(const QImage& image, const std::string& path);
    void report(int page, int pages);
    void refuse(const std::string& message);

    std::shared_ptr<KVRRunLoop> runLoop_;
    KVRWallClock clock_;
    Limits limits_;
    Progress progress_;
    PageProgress pageProgress_;  // the uploader's, beside the owner's
    NameTaken nameTaken_;
    Refused refused_;
    KVRProgressSteps logSteps_;  // on the converting thread
    std::atomic<bool> stop_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    std::vector<std::string> imageList_;
    int64_t lastIssued_ = -1;  // the highest second a page was named after, so reruns never reuse one
    // Alive while the converter is: posted progress reaches the callbacks only then.
    std::shared_ptr<KVRDocumentConverter*> alive_;
};
