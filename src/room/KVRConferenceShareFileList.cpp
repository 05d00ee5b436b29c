/*
 * Keeps a mutex-guarded list of shared-file records and reports it either as full paths or as
 * comma-terminated file names stamped inside the lecture window.
 */
#include "room/KVRConferenceShareFileList.h"

#include <filesystem>
#include <memory>

#include "app/KVRConferenceTime.h"

void KVRConferenceShareFileList::addLog(int64_t action, int64_t filetype, const std::string& filename) {
    // The time is read before the lock is taken, so records added at the same time from two
    // threads may end up slightly out of time order.
    KVRConferenceShareFileInfo info{action, filetype, clock_(), filename};
    std::lock_guard lock(mutex_);
    arrLogList_.push_back(std::move(info));
}

std::vector<std::string> KVRConferenceShareFileList::getShareFiles() const {
    std::vector<std::string> out;
    for (const auto& info : arrLogList()) out.push_back(info._filename);
    return out;
}

std::string KVRConferenceShareFileList::getShareFileString() const {
    if (!time_) return {};
    std::string out;
    for (const auto& info : arrLogList()) {
        if (!time_->isLectureTime(info._logTime)) continue;
        // "/a/b/doc.pdf" adds "doc.pdf,"; two files give "a.pdf,b.pdf,".
        out += std::filesystem::path(info._filename).filename().string();
        out += ",";
    }
    return out;
}

// Returns a copy made under the lock, so callers iterate without holding the mutex.
std::vector<KVRConferenceShareFileInfo> KVRConferenceShareFileList::arrLogList() const {
    std::lock_guard lock(mutex_);
    return arrLogList_;
}
