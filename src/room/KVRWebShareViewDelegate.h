#pragma once
// The shared web page area as the dispatcher sees it. Main thread only.
#include <cstdint>
#include <string>

class KVRWebShareViewDelegate {
public:
    virtual ~KVRWebShareViewDelegate() = default;
    virtual void goURL(const std::string& /*url*/) {}
    virtual void changedPermission() {}
    virtual void scrollToByRemote(int32_t /*x*/, int32_t /*y*/) {}
};
