#include "board/ui/KVRBoardInputTextField.h"

#include <QFontMetrics>
#include <QKeyEvent>

KVRBoardInputTextField::KVRBoardInputTextField(QWidget* parent) : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control as everywhere else; Ctrl+Tab types a tab.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        limitText();
        emit sizeWanted(textSize());
    });
}

QSize KVRBoardInputTextField::textSize() const {
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop,
                                    toPlainText().isEmpty() ? QStringLiteral(" ") : toPlainText());
    return r.size() + QSize(kPadding, kPadding);
}

void KVRBoardInputTextField::keyPressEvent(QKeyEvent* event) {
    // Return never ends the input: with or without modifiers it is a line break in the text.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        insertPlainText(QStringLiteral("\t"));
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit cancelled();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void KVRBoardInputTextField::limitText() {
    if (limiting_) return;
    const QString text = toPlainText();
    if (text.size() <= kMaxUnits) return;
    int keep = kMaxUnits;
    // Never cut a surrogate pair in two.
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    limiting_ = true;
    setPlainText(text.left(keep));
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
    limiting_ = false;
}
