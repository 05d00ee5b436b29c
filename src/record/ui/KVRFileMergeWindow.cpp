/*
 * A top-level, always-on-top window with only a title bar, holding a line of text and a busy bar.
 * showMerging fills it, shows it and raises it. closeWindow only hides it, so the same window can
 * be shown again for the next merge.
 */
#include "record/ui/KVRFileMergeWindow.h"

#include <QVBoxLayout>

KVRFileMergeWindow::KVRFileMergeWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      _textFieldInfo(new QLabel(this)), _progressIndicator(new QProgressBar(this)) {
    setObjectName("FileMergeView");
    // Plain text, so the message is never read as rich-text markup.
    _textFieldInfo->setTextFormat(Qt::PlainText);
    // A range of 0..0 makes the bar a busy indicator: the merge tells no progress.
    _progressIndicator->setRange(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_textFieldInfo);
    layout->addWidget(_progressIndicator);
    setMinimumWidth(360);
}

void KVRFileMergeWindow::showMerging(const std::string& title, const std::string& text) {
    setWindowTitle(QString::fromStdString(title));
    _textFieldInfo->setText(QString::fromStdString(text));
    show();
    raise();
}

void KVRFileMergeWindow::closeWindow() { hide(); }
