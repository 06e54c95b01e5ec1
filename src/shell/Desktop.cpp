#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>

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

bool Services::MoveToTrash(const QString& path, QString* error, QString* inTrash) {
    QFile file(path);
    if (file.moveToTrash()) {
        if (inTrash) *inTrash = file.fileName();
        return true;
    }
    if (error) *error = file.errorString();
    return false;
}

bool Services::PutBackFromTrash(const QString& inTrash, const QString& path, QString* error) {
    const QByteArray from = QFile::encodeName(inTrash), to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        if (error) *error = qt_error_string(errno);
        return false;
    }
    // The trash keeps a note of each item beside its files folder (info/NAME.trashinfo); without the
    // item the note would show a ghost in the trash.
    const QFileInfo item(inTrash);
    const QDir files = item.dir();
    if (files.dirName() == QLatin1String("files"))
        QFile::remove(files.absoluteFilePath(QStringLiteral("../info/%1.trashinfo").arg(item.fileName())));
    return true;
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
