// prefs.conf: the input holds the file's bytes and, after a NUL byte, what the language listing of
// the system answers. The file is loaded, its settings read as the application reads them, one
// setting stored; the file written must read back, and a file that could not be read whole must
// be kept as it was.

#include "FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/JsonInput.h"
#include "model/ProfilesDirectory.h"
#include "shell/Prefs.h"

#include <QFile>

namespace {

QByteArray ReadBack(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Fuzz::Parts(Fuzz::Bytes(data, size), 2);
    const QString languages = QString::fromUtf8(parts[1]);
    Fuzz::SetToolAnswer([&](const QString&, const QStringList&) { return languages; });

    const QString path = Prefs::PrefFile();
    Fuzz::Require(!path.isEmpty(), "the private folder holds prefs.conf");
    const QString bad = path + QStringLiteral(".bad");
    QFile::remove(bad);
    {
        QFile file(path);
        Fuzz::Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(parts[0]) == parts[0].size(),
                      "the input is written to prefs.conf");
    }

    Prefs::Load();
    for (const char* key : {"xojo_version", "current_team_id", "csr_name", "csr_country", "csr_email",
                            "auto_detect_xojo", "updatechannel"}) {
        const QString name = QString::fromLatin1(key);
        (void)Prefs::TextValue(name);
        (void)Prefs::IntegerValue(name);
        (void)Prefs::DoubleValue(name);
        (void)Prefs::BooleanValue(name);
    }
    (void)Apple::ProfilesDirectory();

    Prefs::SetValue(QStringLiteral("updatechannel"), "beta");
    const QByteArray written = ReadBack(path);
    const auto tree = Core::TryParseJson(written.constData(), written.constData() + written.size());
    Fuzz::Require(tree && tree->is_object(), "the written prefs.conf reads back as an object");
    if (QFile::exists(bad)) Fuzz::Require(ReadBack(bad) == parts[0], "an unreadable prefs.conf is kept whole");

    // The settings live as long as the process: back to those of no prefs.conf and no language, so
    // that the input leaves no block behind and the leak check after it holds.
    Fuzz::SetToolAnswer({});
    QFile::remove(path);
    QFile::remove(bad);
    Prefs::Load();
    return 0;
}
