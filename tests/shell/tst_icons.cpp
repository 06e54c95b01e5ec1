/*
 * Checks which picture Icons picks from the bundle's Resources folder for a given resolution and
 * appearance, what it caches, and how it reads the application icon from an icns container. The
 * lookup tests write flat PNG files in different colours and recognise the chosen file by one
 * pixel. Loaded icons stay cached for the process, so each of these tests has an icon name of its
 * own, and the palette a test sets stays in force for the next one.
 */
#include "TestMain.h"

#include "shell/Icons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QStyle>

namespace {
QString Resources() {
    return TestSupport::TestRoot() + QStringLiteral("/Test.app/Contents/Resources");
}
void MakePng(const QString& file, int size, const QColor& colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    // A failure here returns from this helper only; it is recorded, but the calling test goes on.
    QVERIFY(image.save(Resources() + QLatin1Char('/') + file, "PNG"));
}
QColor CentreColour(const QIcon& icon, qreal dpr) {
    // Any pixel serves, as the pictures are one flat colour; (4, 4) lies inside both the 16 and
    // the 32 pixel image.
    return icon.pixmap(QSize(16, 16), dpr).toImage().pixelColor(4, 4);
}
void SetDark(bool dark) {
    TestSupport::UseDarkPalette(dark);
    QCOMPARE(Icons::IsDarkMode(), dark);
}
}  // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(Resources()));
        // Points Icons at the bundle whose Resources folder MakePng() writes to, so it must be set
        // before the first lookup.
        qputenv("CVT_BUNDLE_DIR", QFile::encodeName(TestSupport::TestRoot() + QStringLiteral("/Test.app")));
    }

    void loadsBothResolutions() {
        SetDark(false);
        MakePng("Error.png", 16, Qt::red);
        MakePng("Error@2x.png", 32, Qt::blue);
        const QIcon icon = Icons::GetIcon(QStringLiteral("Error"));
        QVERIFY(!icon.isNull());
        QCOMPARE(CentreColour(icon, 1.0), QColor(Qt::red));
        QCOMPARE(CentreColour(icon, 2.0), QColor(Qt::blue));
        // 16 logical pixels at a ratio of 2.0 make 32 device pixels.
        QCOMPARE(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }

    void darkModePrefersDarkFiles() {
        SetDark(true);
        MakePng("Warning.png", 16, Qt::white);
        MakePng("Warning_dark.png", 16, Qt::black);
        MakePng("Warning_dark@2x.png", 32, Qt::darkGray);
        QCOMPARE(CentreColour(Icons::GetIcon(QStringLiteral("Warning")), 1.0), QColor(Qt::black));
        QCOMPARE(CentreColour(Icons::GetIcon(QStringLiteral("Warning")), 2.0), QColor(Qt::darkGray));
        // The dark icon is cached by now, so white shows that the two appearances have separate
        // cache entries.
        SetDark(false);
        QCOMPARE(CentreColour(Icons::GetIcon(QStringLiteral("Warning")), 1.0), QColor(Qt::white));
    }

    // In dark mode with only light files the light picture is cached under name + "_dark" only.
    void darkModeFallsBackToLightAndCachesPerAppearance() {
        MakePng("Info.png", 16, Qt::green);
        SetDark(true);
        QCOMPARE(CentreColour(Icons::GetIcon(QStringLiteral("Info")), 1.0), QColor(Qt::green));
        QVERIFY(QFile::remove(Resources() + QStringLiteral("/Info.png")));
        QVERIFY(!Icons::GetIcon(QStringLiteral("Info")).isNull());  // cached
        SetDark(false);
        QVERIFY(Icons::GetIcon(QStringLiteral("Info")).isNull());  // the light key was never cached
    }

    void missingIconIsNotCached() {
        SetDark(false);
        // If this miss were remembered, the second lookup would stay null although the file exists
        // by then.
        QVERIFY(Icons::GetIcon(QStringLiteral("Later")).isNull());
        MakePng("Later.png", 16, Qt::yellow);
        QVERIFY(!Icons::GetIcon(QStringLiteral("Later")).isNull());
    }

    void unreadableVariantIsSkipped() {
        SetDark(true);
        QFile broken(Resources() + QStringLiteral("/Broken_dark.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a png");
        broken.close();
        // The dark file exists but cannot be decoded, so cyan proves that the search goes on after
        // a failed load, not only after a missing file.
        MakePng("Broken.png", 16, Qt::cyan);
        QCOMPARE(CentreColour(Icons::GetIcon(QStringLiteral("Broken")), 1.0), QColor(Qt::cyan));
        SetDark(false);
    }

    void applicationIconIsTheLargestPngOfTheContainer() {
        // Builds one icns element: a four-byte type, a big-endian length that includes these 8
        // header bytes, then the body. A body of 8 bytes gives 16, stored as 00 00 00 10. The file
        // as a whole has the same form, so this also wraps the finished container.
        const auto entry = [](const char* type, const QByteArray& body) {
            QByteArray e(type, 4);
            const quint32 len = quint32(body.size() + 8);
            for (int shift : {24, 16, 8, 0}) e.append(char((len >> shift) & 0xff));
            return e + body;
        };
        const auto png = [](int size) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::green);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        // The element between the pictures is no PNG and has to be stepped over by its length. The
        // largest picture comes last, so taking the first one found would give 128.
        const QByteArray body = entry("ic07", png(128)) + entry("TOC ", QByteArray(8, 0)) + entry("ic08", png(256));
        QByteArray icns = entry("icns", body);
        QFile file(Resources() + QStringLiteral("/App.icns"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(icns);
        file.close();
        QCOMPARE(Icons::ApplicationIcon().size(), QSize(256, 256));
        // Cut off inside the second picture: the first still reads; garbage reads as none.
        QCOMPARE(Icons::ReadIcns(icns.left(icns.size() - 10)).size(), QSize(128, 128));
        // The length field claims 0xffffffff bytes where the whole input has 16.
        QVERIFY(Icons::ReadIcns(QByteArray("icns\xff\xff\xff\xff garbage")).isNull());
        QVERIFY(file.remove());
        // Null right after a successful read shows that the application icon is read from the file
        // on each call, not cached.
        QVERIFY(Icons::ApplicationIcon().isNull());
    }
};

CVT_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
