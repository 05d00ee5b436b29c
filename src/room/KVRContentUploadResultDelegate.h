#pragma once
// Where a finished upload job's files go on: the board (documents, screen captures, web snapshots), the
// poll view and the recorder. Each view overrides what it shows; the rest stays empty.
#include <cstdint>
#include <string>
#include <vector>

class KVRContentUploadResultDelegate {
public:
    virtual ~KVRContentUploadResultDelegate() = default;
    // Kind -1: the document's uploaded page files, in order.
    virtual void documentUploaded(const std::string& source, const std::vector<std::string>& pages) {
        (void)source;
        (void)pages;
    }
    // Kind -1 that failed: nothing was added to the board.
    virtual void documentUploadFailed(const std::string& source) { (void)source; }
    // Kinds 1, 2, 3 and 5 on success, 5 on failure too; the recording's 6 and 7 either way.
    virtual void contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>& files,
                                 bool result) {
        (void)kind;
        (void)source;
        (void)files;
        (void)result;
    }
};
