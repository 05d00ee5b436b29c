#pragma once
// The room's plain view: a colour, a gradient or an image behind its children. Top-down coordinates,
// as every QWidget. With ignoreMouseEvent set it draws nothing.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>

class KVRBasicView : public QWidget {
    Q_OBJECT
public:
    static const QColor kDefaultBackground;

    explicit KVRBasicView(QWidget* parent = nullptr);

    // Redraws only when the colour differs.
    void setBackground(const QColor& color);
    // From `starting` to `ending` at `angle` degrees (270: from the top down); replaces the colour.
    void setGradient(const QColor& starting, const QColor& ending, qreal angle);
    // Stretched over the whole view; replaces colour and gradient.
    void setBackgroundImage(const QString& name);
    void resetBackgroundImage();
    void ignoreMouseEvent(bool ignore);

    QColor colorBackground() const { return colorBackground_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Gradient {
        QColor starting;
        QColor ending;
        qreal angle = 0;
    };
    QColor colorBackground_ = kDefaultBackground;
    bool ignoreMouseEvent_ = false;
    std::optional<Gradient> gradient_;
    QString imageBackground_;
};
