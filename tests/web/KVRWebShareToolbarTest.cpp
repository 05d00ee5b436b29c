// The shared web area's bar: where its controls sit, who may use them, and what each one asks for.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "shell/ui/KVRImageButton.h"
#include "web/ui/KVRWebShareToolbarView.h"

// The seven buttons are 25x28 at y=1: four from x=0 to 75 and three from 510 to 560, with the
// 400-wide address field between them at x=106. For a non-owner every button is disabled and the
// field is read-only.
TEST(KVRWebShareToolbarView, ControlsSitAtTheirFramesAndFollowThePermission) {
    bool owner = false;
    KVRWebShareToolbarView bar([&] { return owner; });
    bar.resize(800, KVRWebShareToolbarView::kHeight);
    const int xs[] = {0, 25, 50, 75, 510, 535, 560};
    ASSERT_EQ(bar.arrButtons().size(), 7u);
    for (int tag = 0; tag < 7; ++tag) {
        EXPECT_EQ(bar.arrButtons()[tag]->geometry(), QRect(xs[tag], 1, 25, 28)) << tag;
        EXPECT_EQ(bar.arrButtons()[tag]->tag(), tag);
        EXPECT_FALSE(bar.arrButtons()[tag]->isEnabled()) << tag;
        // Every button must have a tooltip.
        EXPECT_FALSE(bar.arrButtons()[tag]->toolTip().isEmpty()) << tag;
    }
    EXPECT_EQ(bar.textFieldURL()->geometry(), QRect(106, 4, 400, 22));
    EXPECT_TRUE(bar.textFieldURL()->isReadOnly());
    // A follower still sees each page's address.
    bar.showURL(QStringLiteral("http://h/a"));
    EXPECT_EQ(bar.textFieldURL()->text(), QStringLiteral("http://h/a"));

    owner = true;
    // setControlStatus asks the permission callback again, enabling every button and making the
    // field editable.
    bar.setControlStatus();
    for (auto* b : bar.arrButtons()) EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(bar.textFieldURL()->isReadOnly());
}

// Both the Go button and Return in the field emit addressEntered with the field's text. The other
// buttons emit buttonClicked with their tag; tag 4 is skipped, and the sixth click, tag 6, is
// Share.
TEST(KVRWebShareToolbarView, GoAndReturnOpenTheTypedTextOtherButtonsTellTheirTag) {
    KVRWebShareToolbarView bar([] { return true; });
    QSignalSpy entered(&bar, &KVRWebShareToolbarView::addressEntered);
    QSignalSpy clicked(&bar, &KVRWebShareToolbarView::buttonClicked);
    bar.textFieldURL()->setText(QStringLiteral("example.org"));
    bar.arrButtons()[KVRWebShareToolbarView::Go]->click();
    QTest::keyClick(bar.textFieldURL(), Qt::Key_Return);
    ASSERT_EQ(entered.size(), 2);
    EXPECT_EQ(entered[0][0].toString(), QStringLiteral("example.org"));
    EXPECT_EQ(entered[1][0].toString(), QStringLiteral("example.org"));
    for (int tag : {0, 1, 2, 3, 5, 6}) bar.arrButtons()[tag]->click();
    ASSERT_EQ(clicked.size(), 6);
    EXPECT_EQ(clicked[5][0].toInt(), KVRWebShareToolbarView::Share);
}
