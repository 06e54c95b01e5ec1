#include "platform/ListboxExtensions.h"

#include "core/Exceptions.h"
#include "shell/Helpers.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

const char* const kColumnWidthsProperty = "cvtColumnWidths";
const char* const kKeeperName = "cvtColumnWidthsKeeper";

// Measuring happens on one picture kept for the life of the process.
QImage& MeasuringPicture() {
    static QImage picture(1, 1, QImage::Format_ARGB32_Premultiplied);
    return picture;
}

void RequireList(const QAbstractItemView* list) {
    if (!list)
        throw NilObjectException(QStringLiteral("The list box is nil"));
}

void ApplyColumnWidths(QAbstractItemView* list) {
    QHeaderView* header = ListboxExtensions::ColumnHeader(list);
    const QString text = list->property(kColumnWidthsProperty).toString();
    if (!header || text.isEmpty())
        return;
    const QStringList entries = text.split(QLatin1Char(','));
    const int count = std::min<int>(entries.size(), header->count());
    const double available = list->viewport()->width();
    // The text decides every width, the last column's included.
    header->setStretchLastSection(false);

    // Points and percentages first; what is left is shared among the starred entries.
    std::vector<double> fixed(count, -1.0);
    std::vector<double> weight(count, 0.0);
    double used = 0.0;
    double weights = 0.0;
    for (int i = 0; i < count; ++i) {
        const QString entry = entries[i].trimmed();
        bool ok = false;
        if (entry.endsWith(QLatin1Char('*'))) {
            const QString factor = entry.chopped(1).trimmed();
            double w = factor.isEmpty() ? 1.0 : QLocale::c().toDouble(factor, &ok);
            if (factor.isEmpty() || ok) {
                weight[i] = std::max(0.0, w);
                weights += weight[i];
            }
        } else if (entry.endsWith(QLatin1Char('%'))) {
            const double pct = QLocale::c().toDouble(entry.chopped(1).trimmed(), &ok);
            if (ok)
                fixed[i] = available * pct / 100.0;
        } else {
            const double points = QLocale::c().toDouble(entry, &ok);
            if (ok)
                fixed[i] = points;
        }
        if (fixed[i] >= 0.0)
            used += fixed[i];
    }
    const double rest = std::max(0.0, available - used);
    for (int i = 0; i < count; ++i) {
        if (fixed[i] >= 0.0)
            header->resizeSection(i, int(fixed[i]));
        else if (weight[i] > 0.0)
            header->resizeSection(i, int(rest * weight[i] / weights));
    }
}

// Re-applies the column widths when the list's visible area changes size.
class ColumnWidthsKeeper : public QObject {
public:
    explicit ColumnWidthsKeeper(QAbstractItemView* list) : QObject(list), mList(list) {
        setObjectName(QLatin1String(kKeeperName));
        list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && mList && watched == mList->viewport())
            ApplyColumnWidths(mList);
        return false;
    }

private:
    QPointer<QAbstractItemView> mList;
};

}  // namespace

namespace ListboxExtensions {

QHeaderView* ColumnHeader(const QAbstractItemView* list) {
    if (auto* tree = qobject_cast<const QTreeView*>(list))
        return tree->header();
    if (auto* table = qobject_cast<const QTableView*>(list))
        return table->horizontalHeader();
    return nullptr;
}

double MeasureText(const QAbstractItemView* list, const QString& text) {
    RequireList(list);
    QImage& picture = MeasuringPicture();
    QFont font(Helpers::MonospacedFont());
    const QFont listFont = list->font();
    if (listFont.pointSizeF() > 0)
        font.setPointSizeF(listFont.pointSizeF());
    else
        font.setPixelSize(listFont.pixelSize());
    return QFontMetricsF(font, &picture).horizontalAdvance(text);
}

QString ColumnWidths(const QAbstractItemView* list) {
    RequireList(list);
    return list->property(kColumnWidthsProperty).toString();
}

void SetColumnWidths(QAbstractItemView* list, const QString& widths) {
    RequireList(list);
    list->setProperty(kColumnWidthsProperty, widths);
    if (!list->findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        new ColumnWidthsKeeper(list);
    ApplyColumnWidths(list);
}

void SetColumnWidthAt(QAbstractItemView* list, int index, double width) {
    RequireList(list);
    const QString text = ColumnWidths(list);
    QStringList entries = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    if (index < 0 || index >= entries.size())
        throw OutOfBoundsException(
            QStringLiteral("Column %1 has no entry in the column widths \"%2\"").arg(index).arg(text));
    entries[index] = QString::number(width, 'f', QLocale::FloatingPointShortest);
    SetColumnWidths(list, entries.join(QLatin1Char(',')));
}

}  // namespace ListboxExtensions
