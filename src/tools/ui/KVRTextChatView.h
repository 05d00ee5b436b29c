#pragma once
// The chat panel: title bar, transcript, input line and send button. It shows what the controller's
// transcript holds, enables its controls as the controller's permission says and hands the user's input
// to the controller, which does the rest. The controller outlives the view. Main thread.
#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRBasicView.h"
#include "tools/KVRChatPermission.h"
#include "tools/KVRTextRun.h"

class KVRCommonTitleView;
class KVRConferenceUserList;
class KVRCurrentConferenceInfo;
class KVRImageButton;
class KVRRunLoop;
class KVRTextChatController;

class KVRTextChatView : public KVRBasicView {
    Q_OBJECT
public:
    // One chat payload holds this many UTF-16 code units.
    static constexpr int kMaxInputUnits = 348;
    static constexpr int kBarHeight = 30;

    // `toggleChatWindow` detaches the panel into its own window or brings it back (the seminar layout's
    // first title button); without it that button does nothing.
    KVRTextChatView(KVRTextChatController& chat, std::shared_ptr<KVRRunLoop> runLoop, KVRRoomKind kind,
                    std::shared_ptr<const KVRConferenceUserList> users,
                    std::shared_ptr<const KVRCurrentConferenceInfo> state, std::function<void()> toggleChatWindow = {},
                    QWidget* parent = nullptr);
    ~KVRTextChatView() override;

    KVRCommonTitleView* titleView() const { return commonTitleView; }
    QTextEdit* output() const { return _textViewOutput; }
    QLineEdit* input() const { return _textFiledInput; }
    KVRImageButton* sendButton() const { return buttonSend; }

    // Return or the send button: sends the input line and clears it once sent; a refused text stays.
    void sendInputText();

    // The title bar's buttons: tag 1 the colour panel; tag 0 the font panel, or in the seminar layout the
    // panel's own window.
    void onButtonClick(int tag);
    // The panels stay open beside the chat; each choice applies at once to the next message.
    QColorDialog* colorPanel() const { return colorPanel_; }
    QFontDialog* fontPanel() const { return fontPanel_; }
    void changeColor(const QColor& color);
    void fontColor(const QFont& font);

    static QTextCharFormat charFormat(const KVRTextStyle& style);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void appendRun(const KVRTextRun& run);
    void reloadTranscript();
    void applyControls(KVRChatPermission::Controls controls);
    void setControlPosition();

    KVRTextChatController& chat_;
    std::shared_ptr<KVRRunLoop> runLoop_;
    const KVRRoomKind kind_;
    std::function<void()> toggleChatWindow_;
    KVRCommonTitleView* commonTitleView = nullptr;
    QTextEdit* _textViewOutput = nullptr;
    QLineEdit* _textFiledInput = nullptr;
    KVRImageButton* buttonSend = nullptr;
    QColorDialog* colorPanel_ = nullptr;
    QFontDialog* fontPanel_ = nullptr;
};
