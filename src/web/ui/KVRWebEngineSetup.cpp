/*
 * Sets process-wide engine options that must precede the QApplication.
 */
#include "web/ui/KVRWebEngineSetup.h"

#include <unistd.h>

#include <QCoreApplication>

void KVRWebEngineSetup::beforeApplication() {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
