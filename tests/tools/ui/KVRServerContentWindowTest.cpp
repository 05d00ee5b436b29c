// The document library's window on the offscreen platform against the development server.
#include "tools/ui/KVRServerContentWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <fstream>

#include "KVRDevServer.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "tools/ui/KVRGetFolderNameController.h"

namespace fs = std::filesystem;

namespace {
// Records the message of every alert and notice. A question returns `answer` as the pressed
// button, and openFile returns `file`.
struct Alerts : KVRAlerts {
    std::vector<std::string> shown;
    int answer = 0;  // the button the user presses in a question
    std::optional<std::string> file;
    int showAlert(const std::string& m, const std::vector<std::string>&, int) override {
        shown.push_back(m);
        return answer;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return file; }
    void showNotice(const std::string& m, const std::string&, int) override { shown.push_back(m); }
};

// Creates any missing folders, then writes `size` bytes of 'd'. The stream is a temporary, so the
// file is closed and complete once the statement ends.
void writeFile(const fs::path& path, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'd');
}
}  // namespace

TEST(KVRServerContentWindow, ListsTheTreeAndKeepsTheButtonsInStep) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRTempDir data, local;
    // Server names carry the owner after an underscore. The table shows the name without it and
    // puts the owner in column 3, as syllabus.png_u9 shows.
    const fs::path root = data.path() / "DocFiles" / "Contents" / "999";
    fs::create_directories(root / "Lectures_u7");
    writeFile(root / "report_final.pdf_u7", 3000);
    writeFile(root / "syllabus.png_u9", 1234567);
    KVRDevServerOptions so;
    so.dataFolder = data.str();
    KVRDevServer server(so);
    ASSERT_TRUE(server.start());
    auto loop = std::make_shared<KVRManualRunLoop>();
    KVRServerContentController::Options o;
    o.host = "127.0.0.1";
    o.port = server.ports().file;
    o.httpBase = "http://127.0.0.1:" + std::to_string(server.ports().file);
    o.rootFolder = KVRServerContentController::defaultRootFolder(false, "");
    // With user u7, the "_u7" items count as the user's own, which enables rename and delete on
    // them.
    o.userID = "u7";
    o.localFolder = local.str() + "/";
    auto alerts = std::make_shared<Alerts>();
    std::vector<std::string> asked;
    std::optional<std::string> typed;
    std::vector<std::string> openedDocs;
    // The prompt records "titleKey:initial" and returns whatever `typed` holds at that moment. The
    // opener records the local path it is given.
    KVRServerContentWindow window(
        KVRServerContentController::make(loop, o), alerts,
        [&](QWidget*, const std::string& titleKey, const std::string& initial) {
            asked.push_back(titleKey + ":" + initial);
            return typed;
        },
        [&](const std::string& path) { openedDocs.push_back(path); });
    // Runs the loop's pending tasks until the controller reports it is no longer working.
    const auto settle = [&] {
        return kvrtest::eventually([&] {
            loop->runPending();
            return !window.controller()->isWorking();
        });
    };
    // One character per button tag, 0 to 5. For example, "110001" means only tags 0, 1 and 5 are
    // enabled.
    const auto enabled = [&] {
        std::string out;
        for (int tag = 0; tag < 6; ++tag) out += window.button(tag)->isEnabled() ? '1' : '0';
        return out;
    };
    // Returns the row whose first column shows `name`, or -1 when none does.
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < window.table()->rowCount(); ++r)
            if (window.table()->item(r, 0)->text() == name) return r;
        return -1;
    };

    window.openServerContent();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle().toStdString(), KVRStrings::text("IDS_SVR_DOCSHARE_TITLE"));
    ASSERT_TRUE(settle());
    // Three rows: the Lectures folder and the two documents.
    ASSERT_EQ(window.table()->rowCount(), 3);
    const int syllabus = rowOf(QStringLiteral("syllabus.png"));
    ASSERT_GE(syllabus, 0);
    // The size column groups thousands, so 1234567 shows as "1,234,567".
    EXPECT_EQ(window.table()->item(syllabus, 1)->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(window.table()->item(syllabus, 3)->text(), QStringLiteral("u9"));
    EXPECT_EQ(enabled(), "110001");  // upload, new folder, close

    window.table()->selectRow(syllabus);
    EXPECT_EQ(enabled(), "110011");  // another's document opens but is not theirs to change
    window.table()->selectRow(rowOf(QStringLiteral("report_final.pdf")));
    EXPECT_EQ(enabled(), "111111");

    // A typed name that is no plain name is refused with a message; an accepted one is made.
    typed = "../up";
    window.onButtonClick(KVRServerContentController::NewFolder);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_NE(alerts->shown[0].find("../up"), std::string::npos);
    typed = "Week 1";
    window.onButtonClick(KVRServerContentController::NewFolder);
    EXPECT_EQ(enabled(), "000001");  // busy
    ASSERT_TRUE(settle());
    // A folder is created on the server with the user's suffix appended to the typed name.
    EXPECT_TRUE(fs::is_directory(root / "Week 1_u7"));
    EXPECT_EQ(asked, (std::vector<std::string>{"IDS_SVR_DOCSHARE_CREATE_FOLDER:", "IDS_SVR_DOCSHARE_CREATE_FOLDER:"}));
    ASSERT_GE(rowOf(QStringLiteral("Week 1")), 0);

    // Rename starts from the current name; delete asks first and does nothing on "No".
    window.table()->selectRow(rowOf(QStringLiteral("Week 1")));
    typed = "Week 2";
    window.onButtonClick(KVRServerContentController::RenameItem);
    // The rename prompt opens with the selected row's display name, without its suffix.
    EXPECT_EQ(asked.back(), "IDS_SVR_DOCSHARE_RENAME_FOLDER:Week 1");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fs::is_directory(root / "Week 2_u7"));
    window.table()->selectRow(rowOf(QStringLiteral("Week 2")));
    // Answer 1 is the button that declines, so the folder must still exist after settling, and the
    // question names it.
    alerts->answer = 1;
    window.onButtonClick(KVRServerContentController::DeleteItem);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fs::exists(root / "Week 2_u7"));
    EXPECT_NE(alerts->shown.back().find("Week 2"), std::string::npos);

    // Entering a folder shows ".." first; a document opened there goes on and the window closes.
    writeFile(root / "Week 2_u7" / "slides.pdf_u9", 800);
    window.table()->selectRow(rowOf(QStringLiteral("Week 2")));
    window.onButtonClick(KVRServerContentController::Open);
    ASSERT_TRUE(settle());
    ASSERT_EQ(window.table()->rowCount(), 2);
    EXPECT_EQ(window.table()->item(0, 0)->text(), QStringLiteral(".."));
    window.table()->selectRow(1);
    window.onButtonClick(KVRServerContentController::Open);
    ASSERT_TRUE(settle());
    // The document is fetched into localFolder under its display name, without "_u9". Only that
    // local path reaches the opener.
    EXPECT_EQ(openedDocs, std::vector<std::string>{local.str() + "/slides.pdf"});
    EXPECT_FALSE(window.isVisible());
}

// Pressing OK with an empty field neither accepts nor hides the dialog, so its result stays
// Rejected until a non-empty name is confirmed.
TEST(KVRGetFolderNameController, OkWithAnEmptyNameKeepsTheDialogOpen) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRGetFolderNameController dialog("IDS_SVR_DOCSHARE_RENAME_FOLDER", "notes");
    EXPECT_EQ(dialog.objectName(), QStringLiteral("GetFolderName"));
    EXPECT_EQ(dialog.windowTitle().toStdString(), KVRStrings::text("IDS_SVR_DOCSHARE_RENAME_FOLDER"));
    dialog.show();
    dialog.nameField()->clear();
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.nameField()->setText(QStringLiteral("Week 3"));
    dialog.okButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.name(), "Week 3");
}
