#pragma once
// The device information maker: what this client reports of its devices and how it obeys a change.
#include <string>

class KVRDeviceInfoMakerDelegate {
public:
    virtual ~KVRDeviceInfoMakerDelegate() = default;
    virtual std::string getDeviceInfo() { return {}; }
    virtual void setChangeDeviceInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
};
