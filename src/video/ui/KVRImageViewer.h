#pragma once
// A picture scaled to the whole widget with smooth filtering; black without one. The picture is the
// viewer's own copy, so the sender may reuse its buffer at once. Main thread.
#include <QImage>
#include <QWidget>

class KVRImageViewer : public QWidget {
    Q_OBJECT
public:
    explicit KVRImageViewer(QWidget* parent = nullptr);

    void showImage(const QImage& image);
    void resetImage();
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
