#pragma once
// The uploader's window: a busy mark, an information line and a bar that counts a document's pages
// while it converts, then the bytes of its files while they upload. It appears when a job starts and
// closes when the job ends. Main thread only; the uploader calls it there.
#include <QWidget>
#include <memory>

#include "tools/KVRContentUploaderController.h"

class QLabel;
class QProgressBar;
class KVRProgressIndicator;

class KVRContentUploaderWindow : public QWidget, public KVRContentUploaderProgress {
    Q_OBJECT
public:
    enum class Phase { Idle, Starting, Converting, Sending };
    // The bar's steps while bytes are counted: byte counts past an int do not fit a QProgressBar.
    static constexpr int kByteSteps = 1000;

    explicit KVRContentUploaderWindow(std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent = nullptr);

    void uploadStarted(int64_t kind, const std::string& source) override;
    void uploadConverting(int page, int pages) override;
    void uploadSending(uint64_t sent, uint64_t total) override;
    void uploadEnded(bool result) override;

    Phase phase() const { return phase_; }
    QProgressBar* bar() const { return bar_; }
    QString information() const;
    KVRProgressIndicator* busyMark() const { return busy_; }

    // "12.5 KB": a byte count as the information line shows it.
    static QString byteText(uint64_t bytes);

private:
    std::shared_ptr<KVRRunLoop> runLoop_;
    KVRProgressIndicator* busy_ = nullptr;
    QLabel* info_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QString source_;
    Phase phase_ = Phase::Idle;
};
