#pragma once
// The room's images by the names the views use ("client_mic_p_on.png" and "client_mic_p_on" are the same
// image). Each is an SVG of ours compiled into the program and rendered at the screen's pixel ratio, so
// icons stay sharp on a high-density display.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class KVRImages {
public:
    // The resource name: without a ".png" ending.
    static QString baseName(const QString& name);
    static bool exists(const QString& name);
    // Rendered to `logical` size at `devicePixelRatio`; a null pixmap for an unknown or empty name.
    static QPixmap pixmap(const QString& name, QSize logical, qreal devicePixelRatio);
    // An icon that renders the image afresh for every size and ratio it is asked for.
    static QIcon icon(const QString& name);
    // The image's own size in logical pixels; empty for an unknown name.
    static QSize naturalSize(const QString& name);
};
