#include "tools/ui/KVRTextChatView.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <QTextCursor>

#include "platform/KVRThreadCheck.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRImageButton.h"
#include "tools/KVRTextChatController.h"

KVRTextChatView::KVRTextChatView(KVRTextChatController& chat, std::shared_ptr<KVRRunLoop> runLoop, KVRRoomKind kind,
                                 std::shared_ptr<const KVRConferenceUserList> users,
                                 std::shared_ptr<const KVRCurrentConferenceInfo> state,
                                 std::function<void()> toggleChatWindow, QWidget* parent)
    : KVRBasicView(parent), chat_(chat), runLoop_(std::move(runLoop)), kind_(kind),
      toggleChatWindow_(std::move(toggleChatWindow)) {
    setBackground(Qt::white);
    commonTitleView =
        new KVRCommonTitleView(KVRCommonTitleView::TextChat, kind, std::move(users), std::move(state), this);
    _textViewOutput = new QTextEdit(this);
    _textViewOutput->setObjectName(QStringLiteral("chatTranscript"));
    _textViewOutput->setReadOnly(true);
    _textViewOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _textViewOutput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The transcript only grows at its end; an undo history of it would hold every line twice.
    _textViewOutput->setUndoRedoEnabled(false);
    _textFiledInput = new QLineEdit(this);
    _textFiledInput->setObjectName(QStringLiteral("chatInput"));
    _textFiledInput->setMaxLength(kMaxInputUnits);
    _textFiledInput->setFont(charFormat(chat_.inputStyle()).font());
    buttonSend = new KVRImageButton(2, this);
    buttonSend->setObjectName(QStringLiteral("chatSend"));
    buttonSend->setImage(QStringLiteral("string"));
    buttonSend->setTitleKey("IDS_SUBMIT");
    connect(_textFiledInput, &QLineEdit::returnPressed, this, [this] { sendInputText(); });
    connect(buttonSend, &QToolButton::clicked, this, [this] { sendInputText(); });
    commonTitleView->setButtonTarget([this](int tag) { onButtonClick(tag); });

    chat_.transcript().setListener({[this](const KVRTextRun& run) { appendRun(run); }, [this] { reloadTranscript(); }});
    // Applies the current controls at once.
    chat_.setControlsListener([this](KVRChatPermission::Controls c) { applyControls(c); });
    reloadTranscript();
    setControlPosition();
}

KVRTextChatView::~KVRTextChatView() {
    chat_.transcript().setListener({});
    chat_.setControlsListener({});
}

QTextCharFormat KVRTextChatView::charFormat(const KVRTextStyle& style) {
    QTextCharFormat f;
    QFont font;
    if (!style.fontFamily.empty()) font.setFamily(QString::fromStdString(style.fontFamily));
    // The room's fonts are sized in pixels; a log's point size maps to as many pixels, as on its origin.
    if (style.fontSizeHalfPoints > 0) font.setPixelSize(std::max(1, (style.fontSizeHalfPoints + 1) / 2));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setStrikeOut(style.strike);
    f.setFont(font);
    f.setForeground(QColor(style.color.red, style.color.green, style.color.blue));
    return f;
}

void KVRTextChatView::appendRun(const KVRTextRun& run) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    QScrollBar* bar = _textViewOutput->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(_textViewOutput->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(run.text), charFormat(run.style));
    // A reader scrolled back to an earlier line stays there; otherwise the newest line shows.
    if (atEnd) bar->setValue(bar->maximum());
}

void KVRTextChatView::reloadTranscript() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    _textViewOutput->clear();
    // A reloaded log may hold thousands of lines: one edit block lays the document out once, and the
    // newest line is scrolled to once, instead of per run.
    QTextCursor cursor(_textViewOutput->document());
    cursor.beginEditBlock();
    for (const KVRTextRun& run : chat_.transcript().runs())
        cursor.insertText(QString::fromStdString(run.text), charFormat(run.style));
    cursor.endEditBlock();
    QScrollBar* bar = _textViewOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void KVRTextChatView::applyControls(KVRChatPermission::Controls c) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    _textFiledInput->setEnabled(c.input);
    buttonSend->setEnabled(c.send);
    commonTitleView->setButtonStatus(1, c.colorButton);
}

void KVRTextChatView::sendInputText() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    QString text = _textFiledInput->text();
    // A paste cut at the length limit may end in half a surrogate pair; that half is no character.
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    if (chat_.sendInputText(text.toStdString())) _textFiledInput->clear();
}

void KVRTextChatView::onButtonClick(int tag) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (tag == 1) {
        if (!colorPanel_) {
            colorPanel_ = new QColorDialog(this);
            colorPanel_->setWindowFlag(Qt::Window);
            // OK applies the colour, Cancel leaves the one in use.
            connect(colorPanel_, &QColorDialog::colorSelected, this, [this](const QColor& c) { changeColor(c); });
        }
        const KVRTextColor c = chat_.inputStyle().color;
        colorPanel_->setCurrentColor(QColor(c.red, c.green, c.blue));
        colorPanel_->show();
        colorPanel_->raise();
    } else if (tag == 0 && kind_ == KVRRoomKind::Seminar) {
        if (toggleChatWindow_) toggleChatWindow_();
    } else if (tag == 0) {
        if (!fontPanel_) {
            fontPanel_ = new QFontDialog(this);
            fontPanel_->setWindowFlag(Qt::Window);
            fontPanel_->setOption(QFontDialog::NoButtons);
            connect(fontPanel_, &QFontDialog::currentFontChanged, this, [this](const QFont& f) { fontColor(f); });
        }
        // The panel counts in points, the view in pixels of the same number.
        QFont current = _textFiledInput->font();
        if (current.pixelSize() > 0) current.setPointSize(current.pixelSize());
        fontPanel_->setCurrentFont(current);
        fontPanel_->show();
        fontPanel_->raise();
        _textFiledInput->setFocus();
    }
}

void KVRTextChatView::changeColor(const QColor& color) {
    if (!color.isValid()) return;
    chat_.setTextColor(KVRTextColor{static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                                    static_cast<uint8_t>(color.blue())});
    QPalette palette = _textFiledInput->palette();
    palette.setColor(QPalette::Text, color);
    _textFiledInput->setPalette(palette);
}

void KVRTextChatView::fontColor(const QFont& font) {
    KVRTextStyle style = chat_.inputStyle();
    style.fontFamily = font.family().toStdString();
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    style.fontSizeHalfPoints = std::clamp(static_cast<int>(std::lround(size * 2)), 2, 400);
    style.bold = font.bold();
    style.italic = font.italic();
    style.underline = font.underline();
    style.strike = font.strikeOut();
    chat_.setInputStyle(style);
    _textFiledInput->setFont(charFormat(style).font());
}

void KVRTextChatView::setControlPosition() {
    const int w = width(), h = height();
    commonTitleView->setGeometry(0, 0, w, kBarHeight);
    _textViewOutput->setGeometry(0, kBarHeight, w, std::max(0, h - 2 * kBarHeight));
    // The button as wide as its icon and title need; the input takes the rest.
    const int send = std::max(45, buttonSend->titledWidth());
    _textFiledInput->setGeometry(0, h - kBarHeight, std::max(0, w - send - 15), kBarHeight);
    buttonSend->setGeometry(w - send - 5, h - 25, send, 22);
}

void KVRTextChatView::resizeEvent(QResizeEvent*) { setControlPosition(); }
