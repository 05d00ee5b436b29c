#pragma once
// The push-to-talk combination seen inside the client only: an application-wide event filter on Ctrl+A.
// It is the way of last resort (no X11 grab, no portal) and serves while the client has the focus; losing
// the focus while the key is held counts as its release, since the release would go to another program.
#include <QObject>
#include <functional>

class KVRApplicationKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit KVRApplicationKeyFilter(std::function<void(bool pressed)> report, QObject* parent = nullptr);
    ~KVRApplicationKeyFilter() override;

    // Reporting on or off; off, every key event passes untouched.
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        if (!enabled) down_ = false;  // whoever disables it reports the release of a held key
    }
    // When the combination is push-to-talk's (it has an effect), widgets do not get it as select-all.
    void setConsume(bool consume) { consume_ = consume; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> report_;
    bool enabled_ = false;
    bool consume_ = false;
    bool down_ = false;  // a press was reported and its release not yet
};
