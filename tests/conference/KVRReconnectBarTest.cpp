// The reconnect bar as a person meets it: the try it is at, a Leave button reached by keyboard, and the
// green "Reconnected" without the button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/KVRStrings.h"
#include "conference/ui/KVRReconnectBar.h"

// The string table has to be loaded before anything else, because the expected texts below come
// from it; the bar starts hidden with a Leave action already set.
TEST(KVRReconnectBar, SaysTheTryOffersLeaveByKeyboardAndSaysReconnected) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRReconnectBar bar;
    int left = 0;
    bar.setLeaveAction([&] { ++left; });
    EXPECT_TRUE(bar.isHidden()) << "nothing to say before a loss";

    bar.showReconnecting(3);
    EXPECT_FALSE(bar.isHidden());
    // The expected line is the IDS_RECONNECTING text with its %d replaced by the attempt number,
    // so showReconnecting(3) has to fill in the 3 itself.
    const QString expected =
        QString::fromStdString(KVRStrings::text("IDS_RECONNECTING")).replace(QStringLiteral("%d"), QStringLiteral("3"));
    EXPECT_EQ(bar.text(), expected);
    EXPECT_TRUE(bar.text().contains(QStringLiteral("attempt 3"))) << bar.text().toStdString();
    EXPECT_FALSE(bar.text().contains(QStringLiteral("%d")));
    ASSERT_TRUE(bar.isLeaveOffered());

    // findChild returns the first QPushButton under the bar, so this is the Leave button only
    // while it is the bar's one button.
    auto* leave = bar.findChild<QPushButton*>();
    ASSERT_TRUE(leave);
    // A focus policy that includes TabFocus lets the button be reached with the Tab key; Space on
    // the focused button must then run the leave action exactly once.
    EXPECT_NE(leave->focusPolicy() & Qt::TabFocus, 0);
    leave->setFocus();
    QTest::keyClick(leave, Qt::Key_Space);
    EXPECT_EQ(left, 1);

    bar.showReconnected();
    EXPECT_EQ(bar.text(), QString::fromStdString(KVRStrings::text("IDS_RECONNECTED")));
    EXPECT_FALSE(bar.isLeaveOffered()) << "nothing to leave from once back";
    bar.hideReconnectBar();
    EXPECT_TRUE(bar.isHidden());
}
