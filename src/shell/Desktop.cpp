#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace Desktop {

namespace {
std::unique_ptr<Services> gServices;
}

Services::~Services() = default;

QDateTime Services::Now() {
    return QDateTime::currentDateTimeUtc();
}

bool Services::ShiftKeyDown() {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool Services::OpenFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Services::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool Services::RevealFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return OpenFile(QFileInfo(absolute).absolutePath());
}

bool Services::MoveToTrash(const QString& path, QString* error) {
    QFile file(path);
    if (file.moveToTrash()) return true;
    if (error) *error = file.errorString();
    return false;
}

Services& Current() {
    if (!gServices) gServices = std::make_unique<Services>();
    return *gServices;
}

void SetServices(std::unique_ptr<Services> services) {
    gServices = std::move(services);
}

QDateTime Now() {
    return Current().Now();
}

}  // namespace Desktop
