#pragma once
// The chat panel's own window: a plain top-level window, kept above the others, that takes the chat view
// in while the panel is detached from the side column. It only hosts the view; the window manager
// decides when the view moves here and back. Closing the window asks for the view to go back, so the
// chat never vanishes with a closed window. Main thread.
#include <QPointer>
#include <QWidget>

class KVRExternTextChatController : public QWidget {
    Q_OBJECT
public:
    explicit KVRExternTextChatController(QWidget* parent = nullptr);

    // Takes `chatView` in, sized to fill the window, and shows the window in front.
    void start(QWidget* chatView);
    // Lets go of the view (the caller puts it back where it belongs) and hides the window.
    QWidget* stop();
    bool isRunning() const { return !textChatView.isNull(); }
    QWidget* chatView() const { return textChatView; }
    void resizeControl();

signals:
    // The user closed the window while it held the chat view.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> textChatView;
};
