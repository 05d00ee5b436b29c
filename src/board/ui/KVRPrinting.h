#pragma once
// Prints the board's page: the print dialog on the board's window, then the snapshot painted fitted to
// the printer's page, centred, its proportions kept. Only a real printer gets it: a PDF destination
// prints nothing (saving the page as an image is the way to a file).
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPrinter;
class QWidget;

class KVRPrinting {
public:
    enum class Result { Printed, Cancelled, NotAPrinter, Failed };
    // Shows the dialog and prints when it ends with OK.
    static Result print(const QImage& snapshot, QWidget* sender);
    // Prints on an already set-up printer.
    static Result printTo(QPrinter& printer, const QImage& snapshot);
    // Where an image of `image` size goes within `page`: as large as fits, centred.
    static QRectF fitted(QSizeF image, const QRectF& page);
};
