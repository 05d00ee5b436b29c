#pragma once
// A borderless image button of the room's bars: the image at its own size, not scaled (left of the title
// when it has one), a visible focus frame, Space or Enter clicks it. Its tooltip is also its accessible name, kept in
// step.
#include <QString>
#include <QToolButton>

class KVRImageButton : public QToolButton {
    Q_OBJECT
public:
    KVRImageButton(int tag, QWidget* parent);
    int tag() const { return tag_; }
    // An empty name shows no image.
    void setImage(const QString& name);
    QString imageName() const { return image_; }
    // The strings key's text as tooltip and accessible name.
    void setToolTipKey(const std::string& key);
    void setTitleKey(const std::string& key);
    // The width an icon and its title need side by side.
    int titledWidth() const;
    // The tab in force (the main area's view): drawn selected, also while it cannot be clicked.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const int tag_;
    QString image_;
    bool selected_ = false;
};
