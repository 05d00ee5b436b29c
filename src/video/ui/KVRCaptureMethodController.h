#pragma once
// The capture method dialog: paste the capture into the current page, or add it as a new board page.
// Modal; main thread.
#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;
class QRadioButton;

class KVRCaptureMethodController : public QDialog {
    Q_OBJECT
public:
    explicit KVRCaptureMethodController(QWidget* parent = nullptr);

    // Runs the dialog modally; the outcome is then in wasCancelled and getCaptureType.
    void start();
    bool wasCancelled() const { return cancelled; }
    // 0 for the first choice, 1 for the second.
    int64_t getCaptureType() const { return selectedType; }

    QRadioButton* radioButton(int index) const { return radioButtons[index == 0 ? 0 : 1]; }
    QPushButton* okButton() const { return buttonOK; }
    QPushButton* cancelButton() const { return buttonCancel; }

private:
    void ok();
    void cancel();

    QRadioButton* radioButtons[2] = {};
    QLabel* textFieldInfo = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    int64_t selectedType = 0;
    bool cancelled = false;
};
