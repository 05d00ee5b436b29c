// The way of last resort: Ctrl+A seen by an application-wide filter while the client has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

#include "platform/qt/KVRQtHotKeys.h"

namespace {
KVRQtHotKeys::Options noSystemWay() {
    KVRQtHotKeys::Options o;
    o.systemWay = KVRQtHotKeys::SystemWay::None;
    return o;
}

void key(QWidget& target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat = false) {
    QKeyEvent event(type, key, modifiers, key == Qt::Key_A ? QStringLiteral("a") : QString(), repeat);
    QApplication::sendEvent(&target, &event);
}
}  // namespace

TEST(KVRApplicationHotKeys, CtrlAInsideTheClientPressesAndReleasesOnce) {
    std::vector<bool> reports;
    KVRQtHotKeys keys(noSystemWay());
    keys.registerKeys([&](bool pressed) { reports.push_back(pressed); });
    QLineEdit field(QStringLiteral("hello"));

    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, true);  // auto-repeat
    key(field, QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, true);
    key(field, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);  // Ctrl let go first
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // Push-to-talk has no effect here: the field still selects all.
    EXPECT_EQ(field.selectedText(), QStringLiteral("hello"));

    // Plain A or Ctrl with another key are typing.
    key(field, QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    key(field, QEvent::KeyRelease, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(reports.size(), 2u);
}

TEST(KVRApplicationHotKeys, WhenItIsPushToTalkWidgetsDoNotSelectAll) {
    std::vector<bool> reports;
    KVRQtHotKeys keys(noSystemWay());
    keys.registerKeys([&](bool pressed) { reports.push_back(pressed); });
    keys.setSystemWide(true);  // wanted, but no system-wide way here
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);
    QLineEdit field(QStringLiteral("hello"));
    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    key(field, QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_TRUE(field.selectedText().isEmpty());
}

TEST(KVRApplicationHotKeys, LosingTheFocusWhileHeldReleases) {
    std::vector<bool> reports;
    KVRQtHotKeys keys(noSystemWay());
    keys.registerKeys([&](bool pressed) { reports.push_back(pressed); });
    QLineEdit field;
    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    // The release would go to the program that has the focus now.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // Back in the client, the combination works again.
    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    key(field, QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));

    // Once unregistered nothing is reported.
    keys.unregisterKeys();
    key(field, QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(reports.size(), 4u);
}
