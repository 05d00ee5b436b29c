#pragma once
// The small window shown while a recording is saved: a title, a line of text and a busy indicator.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "record/KVRFileMergeViewController.h"

class KVRFileMergeWindow : public QWidget, public KVRFileMergeView {
    Q_OBJECT
public:
    explicit KVRFileMergeWindow(QWidget* parent = nullptr);
    void showMerging(const std::string& title, const std::string& text) override;
    void closeWindow() override;

private:
    QLabel* _textFieldInfo;
    QProgressBar* _progressIndicator;
};
