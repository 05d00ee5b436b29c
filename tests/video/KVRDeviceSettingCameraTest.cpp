// The device check's camera page on the synthetic test-pattern camera, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTabWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/KVRGlobalData.h"
#include "app/KVRStrings.h"
#include "audio/ui/KVRDeviceSettingController.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"
#include "video/ui/KVRDeviceSettingCamera.h"

namespace {
using kvrtest::readFile;

// The test pattern with a configurable device list, and a switch that makes opening fail.
class ScriptedCamera : public KVRTestPatternCamera {
public:
    ScriptedCamera() : KVRTestPatternCamera(0) {}
    // Returns the public list as it stands, so a test can empty or replace it; that only takes
    // effect if done before Rig::page(), which reads the list once to build the device.
    std::vector<KVRCameraDescription> devices() override { return list; }
    // Counts every call, failing ones included, so starts staying 0 shows the page never tried to
    // open a camera; with failOpen set it returns before recording the size.
    bool start(int index, int width, int height, FrameCallback cb) override {
        ++starts;
        if (failOpen) return false;
        lastWidth = width;
        lastHeight = height;
        // The base is always opened on its device 0, whatever index the page asked for; the call
        // reports success only if that worked and the index was not negative.
        return KVRTestPatternCamera::start(0, width, height, std::move(cb)) && index >= 0;
    }
    // Fixed text that the failing-open test looks for inside the alert.
    std::string lastError() const override { return "device busy"; }
    // Starts as what a plain test-pattern camera reports, a single entry shown as "Test pattern".
    std::vector<KVRCameraDescription> list = KVRTestPatternCamera().devices();
    bool failOpen = false;
    int starts = 0, lastWidth = 0, lastHeight = 0;
};

// Keeps each alert's text and answers 0; openFile never yields a path.
class RecordingAlerts : public KVRAlerts {
public:
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        messages.push_back(message);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    std::vector<std::string> messages;
};

// Per test, its own temporary folder holding the settings file and one scripted camera; the page
// is built last by page(), after the settings text and the camera list are in place.
struct Rig {
    KVRTempDir dir;
    // Built from dir, so dir must stay declared before it.
    std::filesystem::path cfg = dir.path() / KVRCameraDevice::kConfigFileName;
    std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>();
    std::shared_ptr<KVRCameraDevice> device;
    explicit Rig(const char* saved = nullptr) {
        KVRStrings::load("en");
        // Writes the text as given, with no newline; with nullptr no file exists, which is the
        // no-settings case.
        if (saved) std::ofstream(cfg) << saved;
    }
    std::unique_ptr<KVRDeviceSettingCamera> page() {
        // The device is kept in the rig so a test can read its values after saving.
        device = std::make_shared<KVRCameraDevice>(camera->devices(), cfg.string());
        return std::make_unique<KVRDeviceSettingCamera>(device, camera);
    }
};
}  // namespace

TEST(KVRDeviceSettingCamera, ListsTheSavedChoiceAndSavesTheNewOne) {
    // The saved fields are camera index, width, height and rate, as the saved text below shows.
    Rig rig("0|320|240|15|");
    auto page = rig.page();
    ASSERT_EQ(page->cameraCombo()->count(), 1);
    EXPECT_EQ(page->cameraCombo()->currentText(), "Test pattern");
    ASSERT_EQ(page->resolutionCombo()->count(), 3);
    EXPECT_EQ(page->resolutionCombo()->currentText(), "320 x 240");
    ASSERT_EQ(page->frameCombo()->count(), 30);
    EXPECT_EQ(page->frameCombo()->itemText(0), "1 fps");
    EXPECT_EQ(page->frameCombo()->currentText(), "15 fps");

    // Index 2 is 640 x 480 and index 9 is 10 fps, since the rate list runs upward from 1 fps at
    // index 0; saving then writes 0|640|480|10|.
    page->resolutionCombo()->setCurrentIndex(2);
    page->frameCombo()->setCurrentIndex(9);
    page->saveConfig();
    EXPECT_EQ(readFile(rig.cfg), "0|640|480|10|");
    // Saving also updates the shared device in memory, not only the file.
    EXPECT_EQ(rig.device->camWidth(), 640);
    EXPECT_EQ(rig.device->camFPS(), 10);
}

TEST(KVRDeviceSettingCamera, DefaultsWithoutSettingsFileAndOkWithoutChangesKeepsThem) {
    // No file: the first camera, 160 × 120, 5 frames per second; a stored index past the list and an
    // impossible rate select the same entries.
    for (const char* saved : {static_cast<const char*>(nullptr), "7|160|120|0|"}) {
        Rig rig(saved);
        auto page = rig.page();
        EXPECT_EQ(page->cameraCombo()->currentIndex(), 0);
        EXPECT_EQ(page->resolutionCombo()->currentText(), "160 x 120");
        EXPECT_EQ(page->frameCombo()->currentText(), "5 fps");
        // Saving rewrites the file with the defaults, replacing the out-of-range index and the 0
        // rate.
        page->saveConfig();
        EXPECT_EQ(readFile(rig.cfg), "0|160|120|5|");
    }
}

TEST(KVRDeviceSettingCamera, PreviewShowsCameraFramesUntilSaved) {
    Rig rig;
    auto page = rig.page();
    page->show();  // showing the page starts the preview
    ASSERT_TRUE(page->isPreviewRunning());
    // The preview opens the camera at 320 x 240, even though the choice saved with no settings
    // file is 160 x 120.
    EXPECT_EQ(rig.camera->lastWidth, 320);
    EXPECT_EQ(rig.camera->lastHeight, 240);

    // Frames arrive on this thread while no events run, so all three are pending before
    // processEvents.
    for (int i = 0; i < 3; ++i) rig.camera->deliverFrame();
    QApplication::processEvents();
    // Three frames before the GUI thread ran: shown once, the newest, not three queued repaints.
    EXPECT_EQ(page->previewFramesShown(), 1u);
    ASSERT_FALSE(page->previewLabel()->pixmap().isNull());
    const QImage shown = page->previewImage();
    // The expected picture is rendered from the count of frames delivered so far, the newest; its
    // pixels are packed three bytes each, so (100, 200) starts at byte (200 x 320 + 100) x 3 =
    // 192300.
    auto expected = KVRTestPatternCamera::render(rig.camera->framesDelivered(), 320, 240);
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(shown.pixelColor(100, 200),
              QColor(expected.baseAddress()[(200 * 320 + 100) * 3], expected.baseAddress()[(200 * 320 + 100) * 3 + 1],
                     expected.baseAddress()[(200 * 320 + 100) * 3 + 2]));
    // A frame delivered after the event loop has run is shown on its own, raising the count to 2.
    rig.camera->deliverFrame();
    QApplication::processEvents();
    EXPECT_EQ(page->previewFramesShown(), 2u);

    // Saving stops both the page's preview and the camera itself.
    page->saveConfig();
    EXPECT_FALSE(page->isPreviewRunning());
    EXPECT_FALSE(rig.camera->isRunning());
}

TEST(KVRDeviceSettingCamera, CameraThatCannotOpenShowsThePlatformError) {
    Rig rig;
    auto alerts = std::make_shared<RecordingAlerts>();
    // The recorder is installed globally before the page is built, so the page's alert reaches it.
    KVRGlobalData::sharedGlobalData()->setAlerts(alerts);
    rig.camera->failOpen = true;
    auto page = rig.page();
    page->show();
    EXPECT_FALSE(page->isPreviewRunning());
    // Exactly one alert, carrying the camera's lastError text.
    ASSERT_EQ(alerts->messages.size(), 1u);
    EXPECT_NE(alerts->messages[0].find("device busy"), std::string::npos);
    // The choice can still be saved.
    page->saveConfig();
    EXPECT_EQ(readFile(rig.cfg), "0|160|120|5|");
}

TEST(KVRDeviceSettingCamera, NoCameraSavesNothingAndOversizeFormatsCannotBeChosen) {
    {
        Rig rig;
        // Emptied before page(), so the device and the page see no camera at all.
        rig.camera->list.clear();
        auto page = rig.page();
        page->show();
        EXPECT_FALSE(page->cameraCombo()->isEnabled());
        EXPECT_EQ(rig.camera->starts, 0);
        page->saveConfig();
        // With no camera, saving leaves no settings file behind.
        EXPECT_FALSE(std::filesystem::exists(rig.cfg));
    }
    {
        Rig rig;
        rig.camera->list = {{"a", "Cam A", {{640, 480}}}, {"b", "Cam B", {{1280, 720}, {1920, 1080}}}};
        auto page = rig.page();
        page->cameraCombo()->setCurrentIndex(1);
        page->deviceSelected(1);  // refills the resolutions for the chosen camera
        auto* model = qobject_cast<QStandardItemModel*>(page->resolutionCombo()->model());
        // 1280 x 720 x 3 is 2764800 bytes, below 4 MiB (4194304); 1920 x 1080 x 3 is 6220800,
        // above it; the disabled entry is still listed.
        ASSERT_EQ(page->resolutionCombo()->count(), 2);
        EXPECT_TRUE(model->item(0)->isEnabled());   // 1280 × 720 × 3 fits the 4 MiB frame buffer
        EXPECT_FALSE(model->item(1)->isEnabled());  // 1920 × 1080 × 3 does not
        page->saveConfig();
        // Camera index 1, its first and only enabled size, and the default 5 fps.
        EXPECT_EQ(readFile(rig.cfg), "1|1280|720|5|");
    }
}

TEST(KVRDeviceSettingCamera, DeviceCheckDialogSavesThePageOnClose) {
    Rig rig("0|320|240|15|");
    auto page = rig.page();
    // Index 19 is 20 fps.
    page->frameCombo()->setCurrentIndex(19);
    // release() hands the page to the dialog, which owns it from here; the close button saves it.
    KVRDeviceSettingController dialog(nullptr, page.release());
    ASSERT_NE(dialog.tabs()->widget(0), nullptr);
    dialog.buttonClick("close");
    EXPECT_EQ(readFile(rig.cfg), "0|320|240|20|");
}
