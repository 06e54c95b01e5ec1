/*
 * Pins down how a version text is read into four numbers, how two versions are ordered and when a
 * version from the feed counts as an update. The later tests rest on the reading rules: a missing
 * part is 0, so "3.0" equals "3.0.0" and is not offered to a program running 3.0.0.
 */
#include "TestMain.h"

#include "updates/AppVersionObj.h"
#include "updates/Updates.h"

#include <limits>

using Updates::AppVersionObj;

class TestAppVersion : public QObject {
    Q_OBJECT

private slots:
    void reading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("three parts") << "3.0.1" << QList<qint64>{3, 0, 1, 0};
        QTest::newRow("one part") << "3" << QList<qint64>{3, 0, 0, 0};
        QTest::newRow("empty") << "" << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("fifth part ignored") << "3.0.0.1.7" << QList<qint64>{3, 0, 0, 1};
        // A part counts for the digits it starts with. "V3" starts with a letter and gives 0,
        // while "2b1" gives 2 and drops the rest.
        QTest::newRow("word before digits") << "V3.1" << QList<qint64>{0, 1, 0, 0};
        QTest::newRow("digits before word") << "2b1.4" << QList<qint64>{2, 4, 0, 0};
        QTest::newRow("empty part") << "1..2" << QList<qint64>{1, 0, 2, 0};
        QTest::newRow("no digits") << "abc" << QList<qint64>{0, 0, 0, 0};
        // The first part exceeds the largest qint64 and is held at that limit instead of wrapping
        // round. The part after it is still read.
        QTest::newRow("too long for 64 bits")
            << "99999999999999999999.1" << QList<qint64>{std::numeric_limits<qint64>::max(), 1, 0, 0};
    }
    void reading() {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, numbers);
        const auto v = AppVersionObj::FromString(text);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE((QList<qint64>{v->Major(), v->Minor(), v->Patch(), v->NonReleaseVersion()}), numbers);
    }

    void fromValuesLeavesTheFourthAtZero() {
        const auto v = AppVersionObj::FromValues(3, 1, 4);
        QCOMPARE((QList<qint64>{v->Major(), v->Minor(), v->Patch(), v->NonReleaseVersion()}), (QList<qint64>{3, 1, 4, 0}));
    }

    void comparing_data() {
        QTest::addColumn<QString>("self");
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("result");
        QTest::newRow("fourth part decides") << "3.0.0.1" << "3.0.0" << 1;
        QTest::newRow("missing parts are 0") << "3.0.0" << "3.0" << 0;
        // As text "2.10" would sort before "2.9"; as numbers 10 is greater than 9.
        QTest::newRow("numbers, not text") << "2.10" << "2.9" << 1;
        QTest::newRow("earlier") << "2.9" << "2.10" << -1;
        QTest::newRow("major first") << "3.0.1" << "2.99.99.99" << 1;
        QTest::newRow("patch before build") << "3.0.1" << "3.0.0.9" << 1;
    }
    void comparing() {
        QFETCH(QString, self);
        QFETCH(QString, other);
        QFETCH(int, result);
        // Checks the object and the text overload alike, then swaps the sides, which must flip the
        // sign. The temporary behind get() lives until the call has returned.
        QCOMPARE(AppVersionObj::FromString(self)->Operator_Compare(AppVersionObj::FromString(other).get()), result);
        QCOMPARE(AppVersionObj::FromString(self)->Operator_Compare(other), result);
        QCOMPARE(AppVersionObj::FromString(other)->Operator_Compare(self), -result);
    }

    void comparedWithNoneIsLater() {
        // -1 means that the version itself is the earlier one, so a null other ranks above even
        // 9.9.
        QCOMPARE(AppVersionObj::FromString(QStringLiteral("0"))->Operator_Compare(nullptr), -1);
        QCOMPARE(AppVersionObj::FromString(QStringLiteral("9.9"))->Operator_Compare(nullptr), -1);
    }

    // Running 3.0.0: what the feed's "version" must be for an update to be offered.
    void offer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("3.0.1") << "3.0.1" << true;
        QTest::newRow("3.1") << "3.1" << true;
        QTest::newRow("3.0.0.1") << "3.0.0.1" << true;
        QTest::newRow("same") << "3.0.0" << false;
        QTest::newRow("same, short") << "3.0" << false;
        QTest::newRow("older") << "2.9.9" << false;
        // An empty text reads as four zeros, as does "abc" below, and that is older than 3.0.0, so
        // nothing is offered.
        QTest::newRow("none given") << "" << false;
        QTest::newRow("blank") << "  " << false;
        QTest::newRow("unreadable") << "abc" << false;
    }
    void offer() {
        QFETCH(QString, version);
        QFETCH(bool, offered);
        QCOMPARE(Updates::OffersUpdate(version, *AppVersionObj::FromValues(3, 0, 0)), offered);
    }
};

CVT_TEST_MAIN(TestAppVersion)
#include "tst_appversion.moc"
