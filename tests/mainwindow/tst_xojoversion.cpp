// Which profiles folder the running IDE calls for: the versions of its running instances, read from
// their bundles, and the decision made from them.

#include "TestMain.h"

#include "mainwindow/MacFunctions.h"

#include <QDir>
#include <QFile>

namespace {

// Only Contents/Info.plist is written, and the identifier in it is com.xojo.xojo for any path,
// Other.app included. A null version leaves CFBundleVersion out altogether, while an empty but
// non-null one would still write the key. The result is the path, or a null string when the plist
// cannot be opened, which the caller tests with isEmpty().
QString MakeBundle(const QString& path, const QString& version) {
    QDir().mkpath(path + QStringLiteral("/Contents"));
    QFile info(path + QStringLiteral("/Contents/Info.plist"));
    if (!info.open(QIODevice::WriteOnly)) return {};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>CFBundleIdentifier</key><string>com.xojo.xojo</string>";
    if (!version.isNull()) xml += "<key>CFBundleVersion</key><string>" + version.toUtf8() + "</string>";
    info.write(xml + "</dict></plist>\n");
    return path;
}

}  // namespace

class TestXojoVersion : public QObject {
    Q_OBJECT

private slots:
    void decision_data() {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<int>("expected");  // -1: leave the preference as it is
        QTest::newRow("24.3.0.1") << QStringList{"24.3.0.1"} << 1;
        QTest::newRow("24.2.1") << QStringList{"24.2.1"} << 0;
        QTest::newRow("25.1") << QStringList{"25.1"} << 1;
        QTest::newRow("23.4") << QStringList{"23.4"} << 0;
        QTest::newRow("24 alone") << QStringList{"24"} << 0;
        // The minor part has to be compared as a number: 10 is above 3, whereas as text "10" would
        // sort before "3" and give 0.
        QTest::newRow("24.10") << QStringList{"24.10"} << 1;
        // An instance with an empty version still counts as one that runs, so it gives 0; the
        // empty list in the last row gives no decision.
        QTest::newRow("no version") << QStringList{""} << 0;
        QTest::newRow("letters") << QStringList{"abc.def"} << 0;
        QTest::newRow("digits then letters") << QStringList{"25b1"} << 1;
        // Twenty nines exceed what 64 bits hold, yet the version must still come out as the newer
        // kind and not fall back to 0 as unreadable text does.
        QTest::newRow("a huge number") << QStringList{"99999999999999999999.1"} << 1;
        QTest::newRow("older and newer") << QStringList{"24.2", "24.3"} << -1;
        QTest::newRow("two newer") << QStringList{"24.3", "2025.1"} << 1;
        QTest::newRow("none running") << QStringList{} << -1;
    }

    void decision() {
        QFETCH(QStringList, versions);
        QFETCH(int, expected);
        const std::optional<int> v = MacFunctions::XojoVersionFor(versions);
        // An empty optional becomes -1, which cannot be confused with the two real answers, 0 and
        // 1.
        QCOMPARE(v.value_or(-1), expected);
    }

    void runningInstances() {
        const QString root = TestSupport::TestRoot();
        const QString first = MakeBundle(root + QStringLiteral("/Xojo 2024r3.app"), QStringLiteral("24.3.0.1"));
        const QString bare = MakeBundle(root + QStringLiteral("/Xojo Old.app"), QString());
        const QString other = MakeBundle(root + QStringLiteral("/Other.app"), QStringLiteral("99.0"));
        QVERIFY(!first.isEmpty() && !bare.isEmpty() && !other.isEmpty());

        QCOMPARE(MacFunctions::GetRunningXojos(), QStringList());  // this desktop lists nothing
        // The lambda holds references to the local paths, so it may be called only while this
        // function runs. Other.app is listed under a foreign identifier although its plist says
        // com.xojo.xojo, so leaving it out depends on the listed identifier.
        MacFunctions::SetRunningApplicationsSource([&] {
            return std::vector<MacFunctions::RunningApplication>{{QStringLiteral("com.example.other"), other},
                                                                 {QStringLiteral("COM.XOJO.XOJO"), first},
                                                                 {QStringLiteral("com.xojo.xojo"), bare}};
        });
        // The identifier matches in either case, the order is that of the listing, and the bundle
        // without a version yields "" instead of being dropped.
        QCOMPARE(MacFunctions::GetRunningXojos(), QStringList({"24.3.0.1", ""}));
        // One instance without a version counts as older: both kinds run.
        QVERIFY(!MacFunctions::XojoVersionFor(MacFunctions::GetRunningXojos()));
        MacFunctions::SetRunningApplicationsSource({});
        QCOMPARE(MacFunctions::GetRunningXojos(), QStringList());
    }
};

CVT_TEST_MAIN(TestXojoVersion)
#include "tst_xojoversion.moc"
