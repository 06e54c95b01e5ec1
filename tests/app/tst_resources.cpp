// Every resource the windows name is in the built bundle and readable the way the windows read it.

#include "TestMain.h"

#include "core/Paths.h"
#include "shell/Icons.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray ReadResource(const QString& name) {
    QFile file(Core::ResourcesDir() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void listIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const char* name : {"Error", "Warning"}) {
            QTest::addRow("%s light", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s dark", name) << QString::fromLatin1(name) << true;
        }
    }
    void listIcons() {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        for (const QString& file : {name + suffix + QStringLiteral(".png"), name + suffix + QStringLiteral("@2x.png")}) {
            const QImage image(Core::ResourcesDir() + QLatin1Char('/') + file);
            QVERIFY2(!image.isNull(), qPrintable(file));
            QCOMPARE(image.width(), file.contains(QLatin1String("@2x")) ? 32 : 16);
            QVERIFY2(image.hasAlphaChannel(), qPrintable(file));
        }
        TestSupport::UseDarkPalette(dark);
        const QIcon icon = Icons::GetIcon(name);
        QVERIFY(!icon.isNull());
        const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
        const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(two.size(), QSize(32, 32));
        // Drawn, not blank: the middle of the mark is opaque and a corner is clear.
        QCOMPARE(one.pixelColor(8, 9).alpha(), 255);
        QCOMPARE(one.pixelColor(0, 0).alpha(), 0);
        TestSupport::UseDarkPalette(false);
    }

    // Light and dark variants are different pictures.
    void darkVariantsDiffer() {
        for (const char* name : {"Error", "Warning"})
            QVERIFY2(ReadResource(QLatin1String(name) + QStringLiteral(".png")) != ReadResource(QLatin1String(name) + QStringLiteral("_dark.png")),
                     name);
    }

    void applicationIcon() {
        const QByteArray icns = ReadResource(QStringLiteral("App.icns"));
        QVERIFY(icns.startsWith("icns"));
        for (const char* type : {"ic07", "ic08", "ic09"}) QVERIFY2(icns.contains(type), type);
        const QImage icon = Icons::ApplicationIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(512, 512));
    }

    void quickStartGuide() {
        const QByteArray pdf = ReadResource(QStringLiteral("Quick Start.pdf"));
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        QVERIFY(pdf.contains("/Type /Page") || pdf.contains("/Type/Page"));
    }
};

CVT_TEST_MAIN(TestResources)
#include "tst_resources.moc"
