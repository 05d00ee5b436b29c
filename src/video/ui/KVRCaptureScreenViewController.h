#pragma once
// The full-screen capture window: frameless, above every other window, showing the photograph for the
// user to select from. Escape, or the window leaving full screen, cancels: it closes and nothing is
// uploaded. Made once and reused; main thread.
#include <QWidget>
#include <string>

#include "video/ui/KVRCaptureScreenRectView.h"

class KVRCaptureScreenViewController : public QWidget {
    Q_OBJECT
public:
    KVRCaptureScreenViewController(std::string folder, KVRCaptureScreenRectView::Saved saved,
                                   QWidget* parent = nullptr);

    void showImage(const QImage& image);
    bool wasCancelled() const { return cancelled; }
    KVRCaptureScreenRectView* rectView() const { return imgaeViewer; }
    // Cancels the selection: the window closes without a capture.
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    KVRCaptureScreenRectView* imgaeViewer = nullptr;
    bool cancelled = false;
};
