#pragma once
// Where the board's finished uploads go: a converted document or a poll's pages become a group of
// pages, a screen capture or a web page snapshot a page of its own group, and a capture for the shown
// page is pasted into it as a picture. Each new group's first page is then shown to everyone.
// Main thread only, as the dispatcher that calls it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room/KVRContentUploadResultDelegate.h"

class KVRBoardContentController;

class KVRBoardUploadResults : public KVRContentUploadResultDelegate {
public:
    // `paste` places an uploaded picture on the shown page (the board view's paste gesture).
    using Paste = std::function<void(const std::string& fileName)>;

    // The page title a web page photograph goes in with ("" numbers it like a capture).
    using WebPageTitle = std::function<std::string()>;

    KVRBoardUploadResults(std::shared_ptr<KVRBoardContentController> contents, Paste paste,
                          WebPageTitle webPageTitle = {});

    void documentUploaded(const std::string& source, const std::vector<std::string>& pages) override;
    void contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>& files,
                         bool result) override;

private:
    void addPagesAndShow(const std::string& source, const std::vector<std::string>& pages);
    void addToGroupAndShow(const std::string& title, const std::vector<std::string>& files,
                           const std::string& pageTitle = {});

    std::shared_ptr<KVRBoardContentController> contents_;
    Paste paste_;
    WebPageTitle webPageTitle_;
};
