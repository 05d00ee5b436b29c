// The desktop client itself on the virtual display, as a student, while a lecturer bot switches the room
// to the board, shows a document page of the room and draws on it: the screen shows the page's colour,
// the bot's filled rectangle, the picture it pasted (each fetched or received by the client) and the
// highlighter's half-transparent stroke blended over the page.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "control/KVRControlCommand.h"
#include "server/KVRDevTestClient.h"
#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
const QColor kPage(40, 150, 210);
const QColor kFill(200, 60, 40);
const QColor kPicture(90, 200, 60);
const QColor kMarker(240, 230, 20);
// The highlighter paints at half opacity: where it crosses the page, half of each colour shows.
const QColor kMarkedPage((kMarker.red() + kPage.red()) / 2, (kMarker.green() + kPage.green()) / 2,
                         (kMarker.blue() + kPage.blue()) / 2);

// How many pixels of the whole display are within a few steps of each colour.
std::vector<int> countOnScreen(const std::vector<QColor>& colours) {
    std::vector<int> counts(colours.size(), 0);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return counts;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    if (XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        for (int y = 0; y < a.height; y += 2)
            for (int x = 0; x < a.width; x += 2) {
                const unsigned long p = XGetPixel(image, x, y);
                const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                for (size_t i = 0; i < colours.size(); ++i)
                    if (std::abs(r - colours[i].red()) < 10 && std::abs(g - colours[i].green()) < 10 &&
                        std::abs(b - colours[i].blue()) < 10)
                        ++counts[i];
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return counts;
}

class BoardClient : public KVRDevServerRoom {
protected:
    // Pictures as the deployment stores them in lecturer lect1's room; the page is registered before
    // anyone enters, the pasted picture only lies in the folder.
    void putPages() {
        KVRDevTestClient helper(server.ports().main, 3000);
        ASSERT_TRUE(helper.login("helper", "helper"));
        auto r = helper.request(code(KVRControlRequest::GetLectureRoomInfo), std::string("lect1\x01"
                                                                                         "999\x01\x02"));
        ASSERT_TRUE(r && r->subCommand == 2);
        const std::string room = std::to_string(std::stoll(r->payloadText()));
        const auto folder = server.dataFolder() / "docfiles/sharedata" / room / "Temp1";
        fs::create_directories(folder);
        const auto write = [&](const char* name, QSize size, QColor colour) {
            // A little texture, well within the colour match, so the file is larger than an error page.
            QImage image(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const int d = (x * 7 + y * 13) % 5;
                    image.setPixelColor(x, y, QColor(colour.red() + d, colour.green() + d, colour.blue() + d));
                }
            ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string()), "PNG"));
        };
        write("slides_1.png", {700, 900}, kPage);
        write("cap_1.png", {120, 100}, kPicture);
        ASSERT_TRUE(helper.ok(code(KVRControlRequest::EnterSubRoom), room + "\x01helper\x01"
                                                                            "0\x01"
                                                                            "0\x01"
                                                                            "1\x02"));
        ASSERT_TRUE(helper.ok(code(KVRControlRequest::AddShareDocument),
                              room + "\x01slides.pdf\x01Page 001\x01slides_1.png\x02"));
    }

    std::unique_ptr<kvrtest::ChildProcess> startClient(const std::string& launchUrl) {
        return std::make_unique<kvrtest::ChildProcess>(
            home_.command(KVR_CLIENT_EXE, {"--new-instance", launchUrl}, {"KELVARA_HTTP_BASE=" + base()}),
            path("client.out"));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.ports().http); }
    std::string clientLog() const { return home_.log(); }

    kvrtest::ClientHome home_{dir.path()};
};
}  // namespace

// The room starts in the video wall's mode: the lecturer shows the board as the toolbar's board button
// does, by publishing the board mode, before it shows the page.
TEST_F(BoardClient, StudentFollowsTheLecturerToADocumentPageAndSeesTheDrawings) {
    putPages();
    auto client = startClient(url("stud1", 0));
    kvrtest::ChildProcess lecturer({"/usr/bin/env",
                                    "KELVARA_HTTP_BASE=" + base(),
                                    KVR_BOT_EXE,
                                    "--url",
                                    url("lect1", 1),
                                    "--wait-users",
                                    "2",
                                    "--publish",
                                    "0.5:confmode=0",
                                    "--show-content",
                                    "1:slides_1.png",
                                    "--draw",
                                    "2:color:c83c28",
                                    "--draw",
                                    "2:rectfill:100,100,300,260",
                                    "--draw",
                                    "2:image:400,120,cap_1.png",
                                    "--draw",
                                    "3:color:f0e614",
                                    "--draw",
                                    "3.2:width:7",
                                    "--draw",
                                    "3.5:highlighter:120,420,80"},
                                   path("lecturer.out"));
    std::vector<int> seen;
    const bool all = kvrtest::eventually(
        [&] {
            seen = countOnScreen({kPage, kFill, kPicture, kMarkedPage, kMarker});
            // Half the pixels are sampled each way: a quarter of each area is counted. The board leaves the
            // separate video window a strip at the right, so the page shows at about two thirds of the
            // main area's width, and its areas at about half.
            return seen[0] > 20000 && seen[1] > 2000 && seen[2] > 750 && seen[3] > 500;
        },
        40s);
    EXPECT_TRUE(all) << "page " << seen[0] << ", fill " << seen[1] << ", picture " << seen[2] << ", marked page "
                     << seen[3] << "\n"
                     << clientLog() << kvrtest::readFile(path("lecturer.out"));
    // Blended, not painted over: the marker's own colour shows nowhere.
    EXPECT_LT(seen[4], 20) << "marker " << seen[4];

    client->terminate();
    EXPECT_EQ(client->wait(20s), 0) << kvrtest::readFile(path("client.out"));
    lecturer.terminate();
    EXPECT_EQ(lecturer.wait(10s), 0);
}
