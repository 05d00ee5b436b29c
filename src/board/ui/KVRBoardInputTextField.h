#pragma once
// The text tool's box on the board: plain text, Return breaks the line, at most as many UTF-16 units
// as a text record carries. It grows with its text.
#include <QPlainTextEdit>

class KVRBoardInputTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxUnits = 258;
    static constexpr int kPadding = 30;

    explicit KVRBoardInputTextField(QWidget* parent = nullptr);
    // The size the text needs in the box's font, plus the padding each way.
    QSize textSize() const;

signals:
    void sizeWanted(QSize size);
    // Escape: the text is dropped and the box closes.
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void limitText();
    bool limiting_ = false;
};
