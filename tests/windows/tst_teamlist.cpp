// What a row of the team list shows: its background, text colour and baselines, its text for screen
// readers, and its height.

#include "TestMain.h"

#include "service/APILogin.h"
#include "windows/TeamListDelegate.h"
#include "windows/TeamListModel.h"

using Look = TeamListDelegate::Look;

class TestTeamList : public QObject {
    Q_OBJECT

private slots:
    void look_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("ascent");
        QTest::addColumn<int>("lineHeight");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("textColor");
        QTest::addColumn<QList<int>>("baselines");
        QTest::newRow("first row") << 0 << false << 12 << 16 << "primaryContentBackgroundColor" << ""
                                   << QList<int>{17, 33, 49};
        QTest::newRow("second row, selected") << 1 << true << 12 << 16 << "secondaryContentBackgroundColor"
                                              << "selectedMenuItemTextColor" << QList<int>{17, 33, 49};
        QTest::newRow("third row, larger font") << 2 << false << 15 << 19 << "primaryContentBackgroundColor" << ""
                                                << QList<int>{20, 39, 58};
    }

    void look() {
        QFETCH(int, row);
        QFETCH(bool, selected);
        QFETCH(int, ascent);
        QFETCH(int, lineHeight);
        QFETCH(QString, background);
        QFETCH(QString, textColor);
        QFETCH(QList<int>, baselines);
        const Look look = TeamListDelegate::LookOf(row, selected, ascent, lineHeight, 560);
        QCOMPARE(look.background, background);
        QCOMPARE(look.highlighted, selected);
        QCOMPARE(look.textColor, textColor);
        QCOMPARE((QList<int>{look.firstBaseline, look.issuerBaseline, look.teamBaseline}), baselines);
        QCOMPARE(look.nicknameX, 12);
        QCOMPARE(look.keyRight, 548);
        QCOMPARE(look.labelX + look.labelWidth, 72.0);
    }

    void rowHeight_data() {
        QTest::addColumn<int>("ascent");
        QTest::addColumn<int>("lineHeight");
        QTest::addColumn<int>("descent");
        QTest::addColumn<int>("height");
        QTest::newRow("system font") << 12 << 16 << 4 << 60;
        QTest::newRow("large font grows the row") << 20 << 26 << 6 << 88;
    }

    void rowHeight() {
        QFETCH(int, ascent);
        QFETCH(int, lineHeight);
        QFETCH(int, descent);
        QFETCH(int, height);
        QCOMPARE(TeamListDelegate::RowHeight(ascent, lineHeight, descent), height);
    }

    void rowsCarryTheTeamsAndShowNoKey() {
        TeamListModel model;
        auto a = std::make_shared<Apple::APILogin>(QStringLiteral("ISS"), QStringLiteral("KEY1"), QStringLiteral("Acme %1"),
                                                   QStringLiteral("TEAM1"), QByteArray("-----BEGIN PRIVATE KEY-----secret"));
        auto b = std::make_shared<Apple::APILogin>(QString(), QString(), QString(), QString(), QByteArray());
        model.SetTeams({a});
        model.Append(b);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.TeamAt(0), a);
        QCOMPARE(model.TeamAt(1), b);
        QVERIFY(!model.TeamAt(2));
        const QString text = model.data(model.index(0)).toString();
        QCOMPARE(text, QStringLiteral("Acme %1 KEY1\nIssuerID: ISS\nTeamID: TEAM1"));
        QCOMPARE(model.data(model.index(0), Qt::AccessibleTextRole).toString(), text);
        QVERIFY(!text.contains(QStringLiteral("secret")));
        // Empty values leave their places blank; the labels stay.
        QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral(" \nIssuerID: \nTeamID: "));

        model.RemoveAt(5);
        model.RemoveAt(0);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.TeamAt(0), b);
    }
};

CVT_TEST_MAIN(TestTeamList)
#include "tst_teamlist.moc"
