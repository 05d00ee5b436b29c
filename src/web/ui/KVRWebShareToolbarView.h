#pragma once
// The shared web area's bar: back, forward, stop, reload, the address field and its Go button, the
// pop-up (the page in a browser window of its own) and "put this page on the board". Usable only by
// whoever may share pages. Main thread.
#include <QLineEdit>
#include <functional>
#include <vector>

#include "shell/ui/KVRBasicView.h"

class KVRImageButton;

class KVRWebShareToolbarView : public KVRBasicView {
    Q_OBJECT
public:
    enum Tag { Back = 0, Forward = 1, Stop = 2, Reload = 3, Go = 4, Popup = 5, Share = 6, TagCount = 7 };
    static constexpr int kHeight = 30;

    KVRWebShareToolbarView(std::function<bool()> permission, QWidget* parent = nullptr);

    // Enables the controls while the permission holds.
    void setControlStatus();
    void showURL(const QString& address);

    const std::vector<KVRImageButton*>& arrButtons() const { return arrButtons_; }
    QLineEdit* textFieldURL() const { return textFieldURL_; }

signals:
    // Every button but Go, by tag.
    void buttonClicked(int tag);
    // Go or Return in the address field, with the field's text as typed.
    void addressEntered(const QString& text);

private:
    std::function<bool()> permission_;
    std::vector<KVRImageButton*> arrButtons_;
    QLineEdit* textFieldURL_ = nullptr;
};
