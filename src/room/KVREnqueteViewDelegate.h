#pragma once
// The poll view as the dispatcher sees it. Main thread only.
#include <cstdint>
#include <string>

// How sharing a page ended: uploaded to the file server, kept on this machine only (no upload path), or
// failed. A page that failed is not to be used.
enum class KVRContentShareResult { Uploaded, LocalOnly, Failed };

class KVREnqueteViewDelegate {
public:
    virtual ~KVREnqueteViewDelegate() = default;
    virtual void changedEnquete() {}
    virtual void alarmQuilloraData(int64_t /*request*/, int64_t /*result*/, const std::string& /*data*/) {}
    // The poll's question page that shareEnqueteContent was asked to share.
    virtual void shareCompleted(KVRContentShareResult /*result*/) {}
};
