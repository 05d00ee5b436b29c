#include "board/ui/KVRPrinting.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "app/KVRLog.h"

QRectF KVRPrinting::fitted(QSizeF image, const QRectF& page) {
    if (image.isEmpty() || page.isEmpty()) return {};
    const QSizeF size = image.scaled(page.size(), Qt::KeepAspectRatio);
    return {page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2, size.width(),
            size.height()};
}

KVRPrinting::Result KVRPrinting::printTo(QPrinter& printer, const QImage& snapshot) {
    if (printer.outputFormat() != QPrinter::NativeFormat) {
        KVRLog("print : the destination is a file, not a printer; nothing printed");
        return Result::NotAPrinter;
    }
    if (snapshot.isNull()) return Result::Failed;
    QPainter painter;
    if (!painter.begin(&printer)) {
        KVRLog("print : the printer %s could not be started", printer.printerName().toUtf8().constData());
        return Result::Failed;
    }
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The painter's origin is the page rectangle's corner.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(snapshot.size(), QRectF(QPointF(0, 0), page.size())), snapshot);
    painter.end();
    return Result::Printed;
}

KVRPrinting::Result KVRPrinting::print(const QImage& snapshot, QWidget* sender) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, sender);
    if (dialog.exec() != QDialog::Accepted) return Result::Cancelled;
    return printTo(printer, snapshot);
}
