#pragma once
// The lecture recorder as the dispatcher sees it. Main thread only.

class KVRScreenRecorderDelegate {
public:
    virtual ~KVRScreenRecorderDelegate() = default;
    virtual bool isRecording() { return false; }
    // A stopped recording is still being merged or uploaded.
    virtual bool isSaving() { return false; }
    virtual void stopRecord() {}
    virtual void startRecord() {}
    virtual void startRecordEx() {}
    virtual void startOndemandRecord(bool /*start*/) {}
};
