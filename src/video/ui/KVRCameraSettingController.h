#pragma once
// The camera settings dialog of the local tile's menu: camera, capture size and frame rate, stored in
// the camera settings file on OK. The caller restarts the local camera unless it was cancelled.
#include <QDialog>
#include <memory>

class KVRCameraDevice;
class QComboBox;
class QPushButton;

class KVRCameraSettingController : public QDialog {
    Q_OBJECT
public:
    // Without a device (or cameras) the lists stay empty and OK stores nothing.
    explicit KVRCameraSettingController(std::shared_ptr<KVRCameraDevice> device, QWidget* parent = nullptr);

    // Runs the dialog modally; true when it ended with OK.
    bool start();
    bool wasCancelled() const { return cancelled_; }

    void initDevice();
    void showCameraResoulition();
    void deviceSelected(int index);
    void saveConfig();
    void cancel();

    QComboBox* cameraCombo() const { return comboBoxCamera; }
    QComboBox* resolutionCombo() const { return comboBoxResolution; }
    QComboBox* frameCombo() const { return comboBoxFrame; }
    QPushButton* okButton() const { return buttonOK; }
    QPushButton* cancelButton() const { return buttonCancel; }

private:
    std::shared_ptr<KVRCameraDevice> device_;
    QComboBox* comboBoxCamera = nullptr;
    QComboBox* comboBoxResolution = nullptr;
    QComboBox* comboBoxFrame = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    bool cancelled_ = false;
};
