// The desktop client on a virtual display with a real window manager (openbox), in a seminar room with
// bots: every window it opens has a title and its whole frame, title bar included, on the screen; a
// student's requests to speak and to write reach the lecturer as notices; a student's first click on
// "Full-size video" shows the lecturer's video over the whole screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "shell/KVRRoomLayout.h"
#include "shell/KVRRoomRole.h"
#include "shell/KVRStatusbarModel.h"
#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRWallShot.h"
#include "video/KVRScreenVideoResource.h"

// Last: Xlib's macros would rename Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// A window the window manager manages, as the desktop shows it.
struct Managed {
    Window id = 0;
    std::string title;
    QRect client;  // on the screen
    QRect frame;   // the client with the window manager's decoration
    bool fullScreen = false;
};

class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr)) {}
    ~Desktop() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    QRect screen() const {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, DefaultRootWindow(display_), &a);
        return {0, 0, a.width, a.height};
    }
    // A window manager runs once it names itself on the root window.
    bool hasWindowManager() { return !property(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK").empty(); }
    std::vector<Managed> windows() {
        std::vector<Managed> out;
        for (unsigned long id : property(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
            const Window w = static_cast<Window>(id);
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) continue;
            Managed m;
            m.id = w;
            m.title = title(w);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
            m.client = QRect(x, y, a.width, a.height);
            const auto extents = property(w, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
            m.frame = extents.size() == 4
                          ? m.client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]))
                          : m.client;
            const Atom full = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
            for (unsigned long s : property(w, "_NET_WM_STATE")) m.fullScreen |= s == full;
            out.push_back(m);
        }
        return out;
    }
    std::optional<Managed> find(const std::function<bool(const Managed&)>& which) {
        for (const auto& m : windows())
            if (which(m)) return m;
        return std::nullopt;
    }
    // The whole screen as it shows now.
    QImage screenshot() {
        const QRect s = screen();
        QImage out(s.size(), QImage::Format_RGB32);
        if (XImage* image =
                XGetImage(display_, DefaultRootWindow(display_), 0, 0, s.width(), s.height(), AllPlanes, ZPixmap)) {
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x) out.setPixel(x, y, 0xff000000u | XGetPixel(image, x, y));
            XDestroyImage(image);
        }
        return out;
    }

private:
    std::vector<unsigned long> property(Window w, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            out.assign(values, values + count);
        }
        if (data) XFree(data);
        return out;
    }
    std::string title(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 4096, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return out;
    }
    Display* display_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DesktopWindows : public KVRDevServerRoom {
protected:
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        ASSERT_TRUE(desktop_.ok()) << "no display";
        wm_ = std::make_unique<kvrtest::ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                                      path("openbox.out"));
        ASSERT_TRUE(kvrtest::eventually([&] { return desktop_.hasWindowManager(); }, 20s))
            << kvrtest::readFile(path("openbox.out"));
    }
    void TearDown() override {
        client_.reset();  // leaves the room while the bots are still there
        bots_.clear();
        wm_.reset();
        KVRDevServerRoom::TearDown();
    }
    std::string seminarUrl(const std::string& uid, int role) { return url(uid, role) + "&RoomType=9"; }
    void startClient(const std::string& uid, int role) {
        client_ = std::make_unique<kvrtest::ChildProcess>(
            home_.command(KVR_CLIENT_EXE, {"--new-instance", "--test-camera", seminarUrl(uid, role)}),
            path("client.out"));
    }
    void startBot(const std::string& uid, int role, std::vector<std::string> extra) {
        std::vector<std::string> args{KVR_BOT_EXE, "--url", seminarUrl(uid, role)};
        args.insert(args.end(), extra.begin(), extra.end());
        bots_.push_back(std::make_unique<kvrtest::ChildProcess>(args, path(uid + ".out")));
    }
    // The client's window once the room fills it.
    std::optional<Managed> mainWindow() {
        return desktop_.find([](const Managed& m) { return m.title == "Math" && m.client.height() > 400; });
    }
    // Clicks a status bar button of the room view in `window`.
    void clickStatusbar(const Managed& window, int tag) {
        const auto frames = KVRRoomLayout::roomFrames(KVRRoomLayout::kLayoutProductType, KVRRoomKind::Seminar,
                                                      {window.client.width(), window.client.height()});
        ASSERT_TRUE(frames);
        const KVRRect button = KVRStatusbarModel::buttonFrames(KVRRoomKind::Seminar, frames->statusbar.width).at(tag);
        const int x = window.client.x() + frames->statusbar.x + button.x + button.width / 2;
        const int y = window.client.y() + frames->statusbar.y + button.y + button.height / 2;
        const std::string command =
            "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The seminar video's tile of `window` on the screen: its whole frame and its name bar.
    std::optional<std::pair<QRect, QRect>> seminarTile(const Managed& window) {
        const auto frames = KVRRoomLayout::roomFrames(KVRRoomLayout::kLayoutProductType, KVRRoomKind::Seminar,
                                                      {window.client.width(), window.client.height()});
        if (!frames) return std::nullopt;
        const KVRRect manager = frames->windowManager;
        const auto panels = KVRRoomLayout::panelFrames(
            KVRRoomKind::Seminar,
            KVRRoomLayout::initialPanelFlags(KVRRoomLayout::kLayoutProductType, KVRRoomKind::Seminar), false,
            {manager.width, manager.height});
        const auto video = panels[KVRRoomLayout::SeminarVideo];
        if (!video) return std::nullopt;
        const QPoint at = window.client.topLeft() + QPoint(manager.x + video->x, manager.y + video->y);
        const KVRRect name = KVRScreenVideoResource::nameRect({video->width, video->height}, true);
        return std::make_pair(QRect(at, QSize(video->width, video->height)),
                              QRect(at + QPoint(name.x, name.y), QSize(name.width, name.height)));
    }
    // Whether the seminar tile shows a user: a name is written (light) on its dark name bar.
    bool seminarTileShowsAUser(const Managed& window) {
        const auto tile = seminarTile(window);
        if (!tile) return false;
        const QImage shot = desktop_.screenshot().copy(tile->second);
        int light = 0, dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                light += qGray(shot.pixel(x, y)) > 180;
                dark += qGray(shot.pixel(x, y)) < 60;
            }
        return light > 10 && dark * 2 > shot.width() * shot.height();
    }
    // Every window on the desktop has a title and lies with its frame on the screen.
    void expectEveryWindowOnTheScreen() {
        const QRect screen = desktop_.screen();
        const auto all = desktop_.windows();
        EXPECT_FALSE(all.empty());
        for (const auto& m : all) {
            EXPECT_FALSE(m.title.empty()) << "window " << m.id << " has no title";
            EXPECT_TRUE(screen.contains(m.frame)) << "\"" << m.title << "\" has its frame at " << m.frame.x() << ","
                                                  << m.frame.y() << " " << m.frame.width() << "x" << m.frame.height()
                                                  << " on a screen of " << screen.width() << "x" << screen.height();
        }
    }
    std::string describe() {
        std::string out;
        for (const auto& m : desktop_.windows())
            out += "  \"" + m.title + "\" at " + std::to_string(m.frame.x()) + "," + std::to_string(m.frame.y()) + " " +
                   std::to_string(m.frame.width()) + "x" + std::to_string(m.frame.height()) + "\n";
        return "windows:\n" + out + kvrtest::readFile(path("client.out"));
    }

    Desktop desktop_;
    kvrtest::ClientHome home_{dir.path()};
    std::unique_ptr<kvrtest::ChildProcess> wm_;
    std::unique_ptr<kvrtest::ChildProcess> client_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots_;
};
}  // namespace

TEST_F(DesktopWindows, LecturerSeesTheStudentsRequestsAndEveryWindowOnTheScreen) {
    startClient("lect1", 1);
    std::optional<Managed> window;
    ASSERT_TRUE(kvrtest::eventually([&] { return (window = mainWindow()).has_value(); }, 60s)) << describe();
    // The student asks to speak and to write on the board from the seminar video's menu: commands 9 and 5.
    startBot("stud1", 0, {"--command", "2:9@lect1", "--command", "3:5@lect1"});
    std::optional<Managed> speak, write;
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            speak = desktop_.find([](const Managed& m) { return contains(m.title, "stud1 asks to speak"); });
            write =
                desktop_.find([](const Managed& m) { return contains(m.title, "stud1 asks to write on the board"); });
            return speak && write;
        },
        60s))
        << describe();
    // The notices sit in the lower right corner, one above the other.
    EXPECT_EQ(speak->frame.right(), desktop_.screen().right());
    EXPECT_EQ(write->frame.bottom(), speak->frame.top() - 1);
    expectEveryWindowOnTheScreen();
    if (HasFailure()) ADD_FAILURE() << describe();
}

TEST_F(DesktopWindows, AStudentsFirstClickOnFullSizeVideoShowsItOverTheScreen) {
    // The lecturer owns the room and films a test pattern.
    startBot("lect1", 1, {"--video"});
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return bots_.back()->lastLineStarting("kelvara-bot: step in-room ok").has_value(); }, 30s));
    startClient("stud1", 0);
    std::optional<Managed> window;
    ASSERT_TRUE(kvrtest::eventually([&] { return (window = mainWindow()).has_value(); }, 60s)) << describe();
    // The seminar tile shows the lecturer: there is a video to make full size.
    // (The window takes its final size as the room fills it: its place is read again each time.)
    ASSERT_TRUE(kvrtest::eventually([&] { return (window = mainWindow()) && seminarTileShowsAUser(*window); }, 30s))
        << describe();

    // One click, and only one.
    clickStatusbar(*window, KVRStatusbarModel::FullVideo);
    std::optional<Managed> full;
    const auto isFull = [](const Managed& m) { return m.title == "lect1"; };
    EXPECT_TRUE(kvrtest::eventually(
        [&] {
            full = desktop_.find(isFull);
            return full && full->fullScreen && full->frame == desktop_.screen();
        },
        10s))
        << describe();
    ASSERT_TRUE(full) << "the first click showed no window\n" << describe();
    // Mapped, on the screen, its top not above the screen's; and it shows the lecturer's picture.
    EXPECT_TRUE(desktop_.screen().contains(full->frame)) << describe();
    EXPECT_GE(full->frame.top(), 0);
    // The screen shows the video window's picture (the lecturer's pattern, or black until a picture
    // comes), not the room under it.
    const auto screenIsTheVideo = [&] {
        const QImage shot = desktop_.screenshot();
        if (kvrtest::codeAt(shot, 0, 0, shot.width(), shot.height())) return true;
        int dark = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) dark += qGray(shot.pixel(x, y)) < 16;
        return dark * 16 > shot.width() * shot.height() * 95 / 100;
    };
    EXPECT_TRUE(kvrtest::eventually(screenIsTheVideo, 10s)) << "the screen does not show the full-size video";

    // Escape ends it.
    ASSERT_EQ(std::system("xdotool key Escape >/dev/null 2>&1"), 0);
    EXPECT_TRUE(kvrtest::eventually([&] { return !desktop_.find(isFull); }, 10s)) << describe();
    expectEveryWindowOnTheScreen();
    if (HasFailure()) ADD_FAILURE() << describe();
}
