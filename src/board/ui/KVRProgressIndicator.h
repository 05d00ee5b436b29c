#pragma once
// A small spinning busy mark for long operations: shown and turning between start and stop, hidden
// otherwise. Main thread only.
#include <QTimer>
#include <QWidget>

class KVRProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 32;
    explicit KVRProgressIndicator(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isAnimating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};
