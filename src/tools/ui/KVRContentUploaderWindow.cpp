/*
 * A floating tool window that stays above others and shows one upload's progress. uploadStarted
 * names the file and sets the bar turning, uploadConverting and uploadSending switch it to page or
 * byte counts, and uploadEnded hides it. phase_ gates the updates: after uploadEnded, counts are
 * ignored until the next uploadStarted.
 */
#include "tools/ui/KVRContentUploaderWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "board/ui/KVRProgressIndicator.h"
#include "platform/KVRThreadCheck.h"
#include "tools/ui/KVRToolTexts.h"

KVRContentUploaderWindow::KVRContentUploaderWindow(std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), runLoop_(std::move(runLoop)) {
    setObjectName(QStringLiteral("ContentUploader"));
    setWindowTitle(kvrToolText("IDS_DOC_SHARE"));
    busy_ = new KVRProgressIndicator(this);
    info_ = new QLabel(this);
    // Plain text, so a file name is never read as rich text.
    info_->setTextFormat(Qt::PlainText);
    info_->setMinimumWidth(280);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    auto* column = new QVBoxLayout;
    column->addWidget(info_);
    column->addWidget(bar_);
    auto* row = new QHBoxLayout(this);
    row->addWidget(busy_, 0, Qt::AlignTop);
    row->addLayout(column, 1);
}

void KVRContentUploaderWindow::uploadStarted(int64_t kind, const std::string& source) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    phase_ = Phase::Starting;
    // Only the file name is shown, not its folder.
    source_ = QFileInfo(QString::fromStdString(source)).fileName();
    // What is being done first (a recording's upload is kind 6), then the file it is done to.
    constexpr int64_t kRecording = 6;
    info_->setText(kvrToolText(kind == kRecording ? "IDS_REC_FILE_UPLOAD" : "IDS_DOCSHARE_MSG") + QLatin1Char(' ') +
                   source_);
    // A range of 0 to 0 makes a Qt progress bar show busy instead of a value.
    bar_->setRange(0, 0);  // turns until the first count is known
    busy_->start();
    show();
    raise();
}

void KVRContentUploaderWindow::uploadConverting(int page, int pages) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // A page count of zero or less is ignored, since it would give the bar no range.
    if (phase_ == Phase::Idle || pages <= 0) return;
    phase_ = Phase::Converting;
    bar_->setRange(0, pages);
    bar_->setValue(std::clamp(page, 0, pages));
    info_->setText(
        kvrToolFill(kvrToolText("IDS_UPLOAD_CONVERTING"), {source_, QString::number(page), QString::number(pages)}));
}

void KVRContentUploaderWindow::uploadSending(uint64_t sent, uint64_t total) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (phase_ == Phase::Idle) return;
    phase_ = Phase::Sending;
    sent = std::min(sent, total);
    bar_->setRange(0, kByteSteps);
    // The 128-bit product keeps sent times kByteSteps from overflowing 64 bits; half the bytes
    // sent gives kByteSteps/2, and a zero total gives 0.
    bar_->setValue(total == 0 ? 0 : static_cast<int>(static_cast<unsigned __int128>(sent) * kByteSteps / total));
    info_->setText(kvrToolFill(kvrToolText("IDS_UPLOAD_SENDING"), {source_, byteText(sent), byteText(total)}));
}

void KVRContentUploaderWindow::uploadEnded(bool) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    phase_ = Phase::Idle;
    busy_->stop();
    hide();
}

QString KVRContentUploaderWindow::information() const { return info_->text(); }

QString KVRContentUploaderWindow::byteText(uint64_t bytes) {
    // 1023 gives "1023 B" and 1536 gives "1.5 KB". Division stops at TB, so 2 PiB reads "2048.0
    // TB".
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
