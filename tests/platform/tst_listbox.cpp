/*
 * Checks list boxes, colours, popup rows and text drawing against real Qt widgets, with a paint
 * engine that keeps text positions in place of pixels where drawing has to be measured. A slot
 * whose name ends in _data fills a table, and Qt Test then runs the slot of the same name once per
 * table row. The list tests fill a small model, let the helpers change the view, and read the
 * result back from the header, the model or the selection. Each test builds its own widgets, so no
 * state passes from one to the next.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "platform/DesktopUIControls.h"
#include "platform/Drawing.h"
#include "platform/ListboxDatasource.h"
#include "platform/ListboxExtensions.h"
#include "platform/ListboxSortOrder.h"
#include "platform/NamedColors.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Helpers.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

#include <cmath>

// A paint device that records where each text is drawn.
class RecordingEngine : public QPaintEngine {
public:
    struct DrawnText {
        QPointF position;
        QString text;
    };
    std::vector<DrawnText> texts;

    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Painter state is dropped, so a translation or scale would not show in the recorded
    // positions; they are device coordinates only while the painter has no transform.
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override { texts.push_back({p, item.text()}); }
    Type type() const override { return QPaintEngine::User; }
};

class RecordingDevice : public QPaintDevice {
public:
    // Mutable because paintEngine() is const yet must hand out a writable engine. The device owns
    // it, so the texts can still be read after the painter has ended.
    mutable RecordingEngine engine;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    // The sizes agree with one another at 96 dots per inch: 600 pixels / 96 * 25.4 is 158.75 mm,
    // cut to 158, and 100 pixels give 26.46, cut to 26. Expected text widths must be measured with
    // this device, or the screen's resolution could scale them differently.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 600;
        case PdmHeight: return 100;
        case PdmWidthMM: return 158;
        case PdmHeightMM: return 26;
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this metric by the same scale factor to get the fractional pixel ratio, so
        // returning the factor itself means a ratio of exactly 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }
};

// A tree view over a model of `rows` rows whose column c of row r holds the text "r:c"; column 2
// holds the row number as a number so that it sorts numerically.
struct ListFixture {
    // Declared before the view so that it is destroyed after it; the view does not own its model.
    QStandardItemModel model;
    QTreeView view;

    ListFixture() {
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(500, 300);
    }
    // Clearing resets the model, which also drops the view's selection and the columns, so the
    // column count has to be set again. Rows are appended in ascending order whatever the view was
    // sorted by before.
    void Fill(int rows) {
        model.clear();
        model.setColumnCount(3);
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem*> items;
            for (int c = 0; c < 3; ++c) {
                // In column 2 this text is only a start value: the number set below replaces it in
                // the display role. Compared as text, 10 would sort before 9.
                auto* item = new QStandardItem(QStringLiteral("%1:%2").arg(r).arg(c));
                if (c == 2)
                    item->setData(r, Qt::DisplayRole);
                items << item;
            }
            model.appendRow(items);
        }
    }
    // Reads in model order. Sorting a QStandardItemModel moves its rows, so this list shows the
    // order the view displays.
    QList<int> ColumnTwo() const {
        QList<int> values;
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.index(r, 2).data().toInt();
        return values;
    }
};

class Row : public ListboxDatasource {
public:
    QStringList ListboxColumnHeaders() const override { return {QStringLiteral("Name"), QStringLiteral("SHA-1")}; }
    std::vector<ListboxColumnData> ListboxColumns() const override {
        return {ListboxColumnData(QStringLiteral("Apple Development"), {}),
                ListboxColumnData(QStringLiteral("AB12"), QStringLiteral("sha"))};
    }
};

class TestListbox : public QObject {
    Q_OBJECT

private slots:
    void datasourceDescribesItsRow() {
        Row row;
        const ListboxDatasource& source = row;
        QCOMPARE(source.ListboxColumnHeaders().size(), 2);
        const auto cells = source.ListboxColumns();
        QCOMPARE(cells[1].Text(), QStringLiteral("AB12"));
        // any_cast needs the exact stored type, so this also proves that the tag was kept as a
        // QString; another type would throw.
        QCOMPARE(std::any_cast<QString>(cells[1].Tag()), QStringLiteral("sha"));
        QVERIFY(!cells[0].Tag().has_value());
    }

    void setColumnWidthAt_data() {
        QTest::addColumn<QString>("widths");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("expected");  // empty: out of bounds

        QTest::newRow("middle entry") << "40,50%,*" << 1 << 97.0 << "40,97,*";
        // Only the chosen entry is rewritten: " *" becomes "42.5" and loses its blank, while " 50%
        // " keeps both blanks and its unit.
        QTest::newRow("others keep blanks and units") << "40, 50% , *" << 2 << 42.5 << "40, 50% ,42.5";
        QTest::newRow("first entry") << "40,50%,*" << 0 << 120.0 << "120,50%,*";
        QTest::newRow("beyond the entries") << "40,50%,*" << 3 << 10.0 << "";
        QTest::newRow("negative index") << "40,50%,*" << -1 << 10.0 << "";
        QTest::newRow("no entries") << "" << 0 << 10.0 << "";
    }

    void setColumnWidthAt() {
        QFETCH(QString, widths);
        QFETCH(int, index);
        QFETCH(double, width);
        QFETCH(QString, expected);
        ListFixture f;
        f.Fill(2);
        // The view is shown first so that its viewport has its real size when percentages and
        // stars are turned into pixels.
        f.view.show();
        ListboxExtensions::SetColumnWidths(&f.view, widths);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(OutOfBoundsException,
                                     ListboxExtensions::SetColumnWidthAt(&f.view, index, width));
            QCOMPARE(ListboxExtensions::ColumnWidths(&f.view), widths);
            return;
        }
        ListboxExtensions::SetColumnWidthAt(&f.view, index, width);
        QCOMPARE(ListboxExtensions::ColumnWidths(&f.view), expected);
        // Header sections are whole pixels while the width list keeps the fraction: 42.5 stays in
        // the text but gives a section of 42.
        QCOMPARE(f.view.header()->sectionSize(index), int(width));
    }

    // Fixed widths come first, percentages are taken from the whole visible width, and the star
    // gets what is left. With 498 visible pixels that is 100, then 124.5 cut to 124, then 498 -
    // 100 - 124.5 = 273.5 cut to 273. The star works from the uncut 124.5, so one pixel can stay
    // unused.
    void columnWidthsShareTheVisibleWidth() {
        ListFixture f;
        f.Fill(2);
        f.view.show();
        ListboxExtensions::SetColumnWidths(&f.view, QStringLiteral("100,25%,*"));
        const int visible = f.view.viewport()->width();
        QCOMPARE(f.view.header()->sectionSize(0), 100);
        QCOMPARE(f.view.header()->sectionSize(1), int(visible * 0.25));
        QCOMPARE(f.view.header()->sectionSize(2), int(visible - 100 - visible * 0.25));
        // The shares follow the list's size.
        f.view.resize(f.view.width() + 200, f.view.height());
        // The resize reaches a visible widget at once, so no wait for events is needed. From 498
        // to 698 visible pixels the star grows from 273 to int(698 - 100 - 174.5) = 423.
        QCOMPARE(f.view.header()->sectionSize(2), int(visible + 200 - 100 - (visible + 200) * 0.25));
    }

    void measureTextUsesTheMonospacedFontAtTheListSize() {
        ListFixture f;
        QFont listFont = f.view.font();
        listFont.setPointSizeF(11);
        f.view.setFont(listFont);
        QCOMPARE(ListboxExtensions::MeasureText(&f.view, QString()), 0.0);
        const double w = ListboxExtensions::MeasureText(&f.view, QStringLiteral("W"));
        QVERIFY(w > 0);
        // A narrow letter as wide as a broad one shows that the fixed-pitch font is used, not the
        // list's own.
        QCOMPARE(ListboxExtensions::MeasureText(&f.view, QStringLiteral("iiii")), 4 * w);
        QCOMPARE(ListboxExtensions::MeasureText(&f.view, QStringLiteral("WWWW")), 4 * w);
        QFont mono(Helpers::MonospacedFont());
        mono.setPointSizeF(11);
        QCOMPARE(ListboxExtensions::MeasureText(&f.view, QStringLiteral("0123abcd")),
                 QFontMetricsF(mono).horizontalAdvance(QStringLiteral("0123abcd")));
        // Measuring must not leave the monospaced font behind on the list.
        QCOMPARE(f.view.font(), listFont);

        listFont.setPointSizeF(22);
        f.view.setFont(listFont);
        // Doubling the point size should about double the width; the factor 1.5 leaves room for
        // hinting and rounding.
        QVERIFY(ListboxExtensions::MeasureText(&f.view, QStringLiteral("W")) > 1.5 * w);
    }

    void nilListsRaise() {
        QVERIFY_THROWS_EXCEPTION(NilObjectException, ListboxExtensions::MeasureText(nullptr, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, ListboxExtensions::SetColumnWidthAt(nullptr, 0, 1));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, ListboxSortOrder::Create(nullptr));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, DesktopUIControls::AddRow(nullptr, QString(), {}));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, DesktopUIControls::Right(nullptr));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Drawing::DrawTextRight(nullptr, QString(), 0, 0));
    }

    void sortOrderSurvivesARefill_data() {
        QTest::addColumn<int>("sortColumn");  // -1: the list does not sort
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("selectedBefore");  // -1: none
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("selectedAfterRefill");  // what the refill left selected
        QTest::addColumn<int>("expectedSelection");

        // The selection is restored by position. Row 7 no longer exists among 5 rows, so the last
        // one, 4, is taken.
        QTest::newRow("sorted descending, list shrank") << 2 << true << 10 << 7 << 5 << -1 << 4;
        QTest::newRow("sorted ascending, same length") << 2 << false << 10 << 3 << 10 << -1 << 3;
        QTest::newRow("no sort column") << -1 << false << 10 << 3 << 10 << -1 << 3;
        // No selection is a state to restore too: the row 6 left selected by the refill has to be
        // cleared.
        QTest::newRow("nothing was selected") << 2 << true << 10 << -1 << 10 << 6 << -1;
        QTest::newRow("emptied list") << 2 << true << 10 << 4 << 0 << -1 << -1;
        // The saved position is already selected, but sorting 10 rows in descending order carries
        // that item to row 9 - 2 = 7, and the selection moves with it. Row 2 must be selected
        // again afterwards.
        QTest::newRow("saved row already selected") << 2 << true << 10 << 2 << 10 << 2 << 2;
    }

    void sortOrderSurvivesARefill() {
        QFETCH(int, sortColumn);
        QFETCH(bool, descending);
        QFETCH(int, rowsBefore);
        QFETCH(int, selectedBefore);
        QFETCH(int, rowsAfter);
        QFETCH(int, selectedAfterRefill);
        QFETCH(int, expectedSelection);

        ListFixture f;
        f.Fill(rowsBefore);
        if (sortColumn >= 0) {
            f.view.setSortingEnabled(true);
            f.view.sortByColumn(sortColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
        auto select = [&f](int row) {
            if (row >= 0)
                f.view.selectionModel()->select(f.model.index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        // Selected after the sort, so the number is a position in the sorted list and not the
        // value in column 2.
        select(selectedBefore);

        // The snapshot has to be taken before the refill, because the refill wipes the selection
        // it records.
        ListboxSortOrder order = ListboxSortOrder::Create(&f.view);
        QCOMPARE(order.Column(), sortColumn);
        QCOMPARE(order.Direction(), sortColumn < 0 ? ListboxSortOrder::SortDirection::None
                                    : descending  ? ListboxSortOrder::SortDirection::Descending
                                                  : ListboxSortOrder::SortDirection::Ascending);
        QCOMPARE(order.SelectedIndex(), selectedBefore);

        f.Fill(rowsAfter);  // filled in ascending order again, unsorted
        select(selectedAfterRefill);
        QSignalSpy selectionChanges(f.view.selectionModel(), &QItemSelectionModel::selectionChanged);
        order.Reapply();

        QList<int> expectedOrder;
        for (int r = 0; r < rowsAfter; ++r)
            expectedOrder << r;
        if (sortColumn >= 0 && descending)
            std::reverse(expectedOrder.begin(), expectedOrder.end());
        QCOMPARE(f.ColumnTwo(), expectedOrder);
        QCOMPARE(ListboxSortOrder::SelectedRowOf(&f.view), expectedSelection);
        QCOMPARE(ListboxSortOrder::SortColumnOf(&f.view), sortColumn);
        if (selectedAfterRefill == selectedBefore && sortColumn < 0)
            QCOMPARE(selectionChanges.count(), 0);
    }

    void relatedRowsGetATranslucentAccentTint_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void relatedRowsGetATranslucentAccentTint() {
        QFETCH(bool, dark);
        RelatedItemsListbox list;
        QPalette palette = list.palette();
        const QColor accent = dark ? QColor(10, 132, 255) : QColor(0, 100, 200);
        const QColor ground = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        palette.setColor(QPalette::Highlight, accent);
        list.setPalette(palette);

        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(ground);
        {
            QPainter g(&image);
            list.FillWithBackgroundColor(&g, QRect(10, 10, 20, 20));
        }
        // The tint has opacity 55 of 255, and adding 127 rounds to the nearest value. In the light
        // case red 0 over 255 gives (0 + 51000 + 127) / 255 = 200, and green 100 over 255 gives
        // 222. A difference of 1 is accepted because blending may round differently.
        auto blend = [](int over, int under) { return (over * 55 + under * 200 + 127) / 255; };
        const QColor inside = image.pixelColor(15, 15);
        QVERIFY(std::abs(inside.red() - blend(accent.red(), ground.red())) <= 1);
        QVERIFY(std::abs(inside.green() - blend(accent.green(), ground.green())) <= 1);
        QVERIFY(std::abs(inside.blue() - blend(accent.blue(), ground.blue())) <= 1);
        QCOMPARE(image.pixelColor(5, 5), ground);
        QCOMPARE(image.pixelColor(30, 30), ground);
        QVERIFY_THROWS_EXCEPTION(NilObjectException, list.FillWithBackgroundColor(nullptr, QRect()));
    }

    void namedColorsFollowTheAppearance_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("accent is the highlight") << "controlAccentColor" << QColor(0, 0, 200) << QColor(0, 0, 250);
        QTest::newRow("label") << "labelColor" << QColor(Qt::black) << QColor(Qt::white);
        // The palette's Text differs slightly from its WindowText, 1,1,1 against black, so a
        // mix-up of the two roles would show.
        QTest::newRow("text") << "textColor" << QColor(1, 1, 1) << QColor(254, 254, 254);
        QTest::newRow("standard text") << "" << QColor(1, 1, 1) << QColor(254, 254, 254);
        // This red stands in neither palette: only the choice between its two fixed values depends
        // on the palette's appearance.
        QTest::newRow("red") << "systemRedColor" << QColor(255, 59, 48) << QColor(255, 69, 58);
        QTest::newRow("selected text") << "selectedMenuItemTextColor" << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("case is ignored") << "PRIMARYContentBackgroundColor" << QColor(250, 250, 250) << QColor(20, 20, 20);
    }

    void namedColorsFollowTheAppearance() {
        QFETCH(QString, name);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        auto palette = [](bool isDark) {
            QPalette p;
            p.setColor(QPalette::Window, isDark ? QColor(40, 40, 40) : QColor(236, 236, 236));
            p.setColor(QPalette::WindowText, isDark ? QColor(Qt::white) : QColor(Qt::black));
            p.setColor(QPalette::Text, isDark ? QColor(254, 254, 254) : QColor(1, 1, 1));
            p.setColor(QPalette::Base, isDark ? QColor(20, 20, 20) : QColor(250, 250, 250));
            p.setColor(QPalette::Highlight, isDark ? QColor(0, 0, 250) : QColor(0, 0, 200));
            p.setColor(QPalette::HighlightedText, isDark ? QColor(Qt::black) : QColor(Qt::white));
            return p;
        };
        QCOMPARE(NamedColors::Color(name, palette(false)), light);
        QCOMPARE(NamedColors::Color(name, palette(true)), dark);
        // The secondary labels are the label colour, fainter.
        const QColor secondary = NamedColors::Color(QStringLiteral("secondaryLabelColor"), palette(true));
        // rgb() leaves out the alpha, so the colour is compared apart from its opacity, which is
        // tested next.
        QCOMPARE(secondary.rgb(), QColor(Qt::white).rgb());
        QVERIFY(secondary.alpha() < 255);
    }

    void popupRowsCarryTheirTags() {
        QComboBox menu;
        DesktopUIControls::AddRow(&menu, QStringLiteral("Release"), QStringLiteral("release"));
        DesktopUIControls::AddRow(&menu, QStringLiteral("Beta"), 2);
        QCOMPARE(menu.count(), 2);
        QCOMPARE(menu.itemText(1), QStringLiteral("Beta"));
        QCOMPARE(std::any_cast<QString>(DesktopUIControls::RowTag(&menu, 0)), QStringLiteral("release"));
        QCOMPARE(std::any_cast<int>(DesktopUIControls::RowTag(&menu, 1)), 2);
        // A row past the end yields an empty tag and no exception, unlike a column index out of
        // bounds.
        QVERIFY(!DesktopUIControls::RowTag(&menu, 5).has_value());
    }

    void rightIsLeftPlusWidth() {
        QWidget window;
        QWidget control(&window);
        control.setGeometry(20, 7, 100, 30);
        // 20 + 100 = 120 is the first pixel past the control; QRect::right() would give 119.
        QCOMPARE(DesktopUIControls::Right(&control), 120);
    }

    void labelledTextAlignsOnTheColon_data() {
        QTest::addColumn<QString>("label");
        QTest::newRow("issuer") << "IssuerID";
        QTest::newRow("team") << "TeamID";
        QTest::newRow("empty") << "";
    }

    // The colon is the fixed point at 60 + 12 = 72. The label ends there, with its start cut to a
    // whole pixel: a label 50.3 wide starts at 21, not 21.7. The value starts after the width of a
    // colon and a blank, and all three share the baseline 30.
    void labelledTextAlignsOnTheColon() {
        QFETCH(QString, label);
        RecordingDevice device;
        QPainter g(&device);
        QFont font = g.font();
        font.setPointSizeF(13);
        g.setFont(font);
        const QFontMetricsF metrics(font, &device);
        Drawing::DrawLabelledText(&g, label, QStringLiteral("57246542-96fe"), 60, 12, 30);
        g.end();

        // An empty label may still reach the engine as an empty item, so those are left out before
        // counting: three texts with a label, two without.
        std::vector<RecordingEngine::DrawnText> drawn;
        for (const auto& t : device.engine.texts)
            if (!t.text.isEmpty())
                drawn.push_back(t);
        QCOMPARE(drawn.size(), size_t(label.isEmpty() ? 2 : 3));
        const size_t colon = label.isEmpty() ? 0 : 1;
        if (!label.isEmpty()) {
            QCOMPARE(drawn[0].text, label);
            QCOMPARE(drawn[0].position.x(), std::trunc(72 - metrics.horizontalAdvance(label)));
            QCOMPARE(drawn[0].position.y(), 30.0);
        }
        QCOMPARE(drawn[colon].text, QStringLiteral(":"));
        QCOMPARE(drawn[colon].position, QPointF(72, 30));
        QCOMPARE(drawn[colon + 1].position, QPointF(72 + metrics.horizontalAdvance(QStringLiteral(": ")), 30));
    }

    void textRightEndsAtTheEdge() {
        RecordingDevice device;
        QPainter g(&device);
        const QFontMetricsF metrics(g.font(), &device);
        Drawing::DrawTextRight(&g, QStringLiteral("KEY1234567"), 300, 40);
        Drawing::DrawTextRight(&g, QString(), 300, 60);
        g.end();
        QVERIFY(!device.engine.texts.empty());
        QCOMPARE(device.engine.texts[0].position,
                 QPointF(300 - metrics.horizontalAdvance(QStringLiteral("KEY1234567")), 40));
        // The empty text may be recorded or not. If it is, its zero width puts it right on the
        // edge; the key must have arrived as a single item.
        for (size_t i = 1; i < device.engine.texts.size(); ++i)
            QCOMPARE(device.engine.texts[i].position, QPointF(300, 60));
    }
};

CVT_TEST_MAIN(TestListbox)
#include "tst_listbox.moc"
