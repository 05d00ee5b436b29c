#pragma once
// The main toolbar and the status bar as the dispatcher sees them. Main thread only.

class KVRToolbarMainDelegate {
public:
    virtual ~KVRToolbarMainDelegate() = default;
    virtual void changedConferenceMode() {}
    virtual void setControlStatus() {}
    virtual void changedAdmin() {}
    // A recording started without the toolbar's button (on demand, from lecture time): its clock runs.
    virtual void startedAutoRecord() {}
};

class KVRMainStatusbarDelegate {
public:
    virtual ~KVRMainStatusbarDelegate() = default;
    virtual void pushTalkStatusChanged() {}
    virtual void changedAdmin() {}
    // A recording started or stopped.
    virtual void setRecordControlStatus() {}
};
