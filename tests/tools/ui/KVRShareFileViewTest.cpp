// The shared-file panel on the offscreen platform against the development server.
#include "tools/ui/KVRShareFileView.h"

#include <gtest/gtest.h>

#include <fstream>

#include "KVRDevServer.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRImageButton.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "tools/ui/KVRShareFileTableView.h"

namespace {
// Records every message. Questions always get button 0, and openFile always returns nothing,
// because this view takes its files from Dialogs instead.
struct Notices : KVRAlerts {
    std::vector<std::string> shown;
    int showAlert(const std::string& m, const std::vector<std::string>&, int) override {
        shown.push_back(m);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& m, const std::string&, int) override { shown.push_back(m); }
};
}  // namespace

TEST(KVRShareFileView, ButtonsFollowSelectionAndBusyStateAndASecondSameNameIsRefused) {
    KVRTempDir data, local;
    KVRDevServerOptions so;
    so.dataFolder = data.str();
    KVRDevServer server(so);
    ASSERT_TRUE(server.start());
    auto loop = std::make_shared<KVRManualRunLoop>();
    KVRShareFileController::Options o;
    o.host = "127.0.0.1";
    o.port = server.ports().file;
    o.rootFolder = KVRShareFileController::rootFolderFor(2);
    o.userID = "u7";
    int notified = 0;
    // The callback counts its calls and always returns true. The count shows that one upload
    // invoked it once and that the refused second upload did not.
    auto controller = KVRShareFileController::make(loop, o, [&] { return ++notified > 0; });
    auto alerts = std::make_shared<Notices>();
    const std::string file = (local.path() / "notes.pdf").string();
    std::ofstream(file) << std::string(1000, 'n');
    std::string proposed;
    KVRShareFileView::Dialogs dialogs;
    // Always offers the same local file, so each press of button 0 uploads notes.pdf again.
    dialogs.openFile = [&](QWidget*) { return std::optional<std::string>(file); };
    // Records the proposed name and returns nothing, so no download is saved.
    dialogs.saveFile = [&](QWidget*, const std::string& p) {
        proposed = p;
        return std::optional<std::string>();
    };
    KVRShareFileView view(KVRRoomState{}, controller, alerts, dialogs);
    const auto& buttons = view.titleBar()->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    auto enabled = [&] {
        return std::vector<bool>{buttons[0]->isEnabled(), buttons[1]->isEnabled(), buttons[2]->isEnabled()};
    };
    auto settle = [&] {
        return kvrtest::eventually([&] {
            loop->runPending();
            return !controller->isWorking();
        });
    };
    // With nothing selected, only the upload button (0) is enabled.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));

    view.onButtonClick(0);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));  // busy
    ASSERT_TRUE(settle());
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(view.table()->count(), 1);
    EXPECT_EQ(view.table()->item(0, 0)->text(), QStringLiteral("notes.pdf"));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
    view.table()->selectRow(0);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    // The selected name carries the owner after a dot, while the table shows the plain name.
    EXPECT_EQ(view.table()->selectedFileName(), "notes.pdf.u7");

    // The save panel proposes the display name only.
    view.onButtonClick(1);
    EXPECT_EQ(proposed, "notes.pdf");

    // A second file with the same name is refused with one alert naming it, and the callback is
    // not called again.
    view.onButtonClick(0);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_NE(alerts->shown[0].find("notes.pdf"), std::string::npos) << alerts->shown[0];
    EXPECT_EQ(notified, 1);
    server.stop();
}
