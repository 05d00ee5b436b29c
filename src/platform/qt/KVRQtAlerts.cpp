#include "platform/qt/KVRQtAlerts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox::Icon iconFor(int style) {
    switch (style) {
        case KVRAlerts::Critical: return QMessageBox::Critical;
        case KVRAlerts::Informational: return QMessageBox::Information;
        case KVRAlerts::Question: return QMessageBox::Question;
        default: return QMessageBox::Warning;
    }
}
}  // namespace

bool KVRQtAlerts::hasInteractiveDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int KVRQtAlerts::showAlert(const std::string& message, const std::vector<std::string>& buttons, int style) {
    if (!hasInteractiveDisplay()) return headless_.showAlert(message, buttons, style);
    // Over the active window, so it opens on the screen the user works on.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("Kelvara"));
    // Messages may carry text from launch URLs and peers: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message));
    box.setIcon(iconFor(style));
    std::vector<QAbstractButton*> added;
    for (const auto& title : buttons)
        added.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    if (added.empty()) added.push_back(box.addButton(QMessageBox::Ok));
    // Return is the first button, as the alerts' first button is everywhere; Escape or the close box is
    // the last one (Cancel, No, Later), never the first (Yes, Leave).
    if (auto* first = qobject_cast<QPushButton*>(added.front())) box.setDefaultButton(first);
    box.setEscapeButton(added.back());
    box.exec();
    for (size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    }
    return 0;
}

void KVRQtAlerts::showNotice(const std::string& message, const std::string& button, int style) {
    if (!noticesOnAnyDisplay_ && !hasInteractiveDisplay()) return headless_.showNotice(message, button, style);
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setObjectName(QStringLiteral("notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QStringLiteral("Kelvara"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(message));
    box->setIcon(iconFor(style));
    box->addButton(QString::fromStdString(button.empty() ? std::string("OK") : button), QMessageBox::AcceptRole);
    // show, not open: open makes the box modal to the room's window, which then takes no clicks until the
    // notice is answered.
    box->show();
    box->raise();
}

std::optional<std::string> KVRQtAlerts::openFile(const std::vector<std::string>& extensions) {
    if (!hasInteractiveDisplay()) return std::nullopt;
    QStringList patterns;
    for (const auto& e : extensions) patterns << QStringLiteral("*.") + QString::fromStdString(e);
    QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                                QStringLiteral("Files (%1)").arg(patterns.join(' ')));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}
