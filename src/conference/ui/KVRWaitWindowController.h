#pragma once
// The wait window shown while the client enters the room: a message and a busy indicator, kept above
// other windows.
#include <QDialog>

class QProgressBar;

class KVRWaitWindowController : public QDialog {
    Q_OBJECT
public:
    explicit KVRWaitWindowController(QWidget* parent = nullptr);
    // Shows the window with `messageKey`'s text, in front of the main window.
    void showWindow(const char* messageKey = "IDS_LOGINING");
    void hideWindow();

private:
    QProgressBar* spinner_ = nullptr;
    class QLabel* message_ = nullptr;
};
