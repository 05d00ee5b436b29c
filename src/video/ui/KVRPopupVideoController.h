#pragma once
// A tile's video in a window of its own above every other window, titled with the user's name. Closing
// it, or Escape, stops it; leaving full screen stops it too. The wall feeds it the tile's pictures.
#include <QWidget>
#include <string>

class KVRImageViewer;

class KVRPopupVideoController : public QWidget {
    Q_OBJECT
public:
    explicit KVRPopupVideoController(QWidget* parent = nullptr);

    void start(const std::string& userID, const std::string& alias);
    void stop();
    // Starts it and fills the screen.
    void startFullScreen(const std::string& userID, const std::string& alias);
    bool isRunning() const { return running_; }
    const std::string& userID() const { return userID_; }
    KVRImageViewer* viewer() const { return viewer_; }
    void showImage(const QImage& image);

signals:
    void stopped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void begin(const std::string& userID, const std::string& alias);

    KVRImageViewer* viewer_ = nullptr;
    bool running_ = false;
    bool wasFullScreen_ = false;
    std::string userID_;
};
