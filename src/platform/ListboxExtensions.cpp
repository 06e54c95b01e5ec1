#include "platform/ListboxExtensions.h"

#include "core/Exceptions.h"
#include "shell/Helpers.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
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

// Applies a list's column-widths text, and keeps the widths the user drags. Made by the first
// SetColumnWidths of a list; lives as long as the list.
class ColumnWidthsKeeper : public QObject {
public:
    explicit ColumnWidthsKeeper(QAbstractItemView* list) : QObject(list), mList(list) {
        setObjectName(QLatin1String(kKeeperName));
        list->viewport()->installEventFilter(this);
        if (QHeaderView* header = ListboxExtensions::ColumnHeader(list)) {
            header->viewport()->installEventFilter(this);
            connect(header, &QHeaderView::sectionResized, this, [this](int index, int, int size) {
                // Only what the mouse does on the header is the user's; the pass's own widths and
                // the header's resets are not.
                if (mPressed && !mApplying) {
                    mUserWidths.insert(index, size);
                    mUserResized = true;
                }
            });
        }
    }

    static ColumnWidthsKeeper* Of(const QAbstractItemView* list) {
        return static_cast<ColumnWidthsKeeper*>(
            list->findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
    }

    std::optional<int> UserWidth(int index) const {
        const auto it = mUserWidths.constFind(index);
        return it == mUserWidths.constEnd() ? std::nullopt : std::optional<int>(*it);
    }

    void Apply() {
        QHeaderView* header = ListboxExtensions::ColumnHeader(mList);
        const QString text = mList->property(kColumnWidthsProperty).toString();
        if (!header || text.isEmpty())
            return;
        mApplying = true;
        const QStringList entries = text.split(QLatin1Char(','));
        const int count = std::min<int>(entries.size(), header->count());
        const double available = mList->viewport()->width();
        // The text decides every width, the last column's included.
        header->setStretchLastSection(false);

        // The user's widths, points and percentages first; what is left is shared among the
        // starred entries.
        std::vector<double> fixed(count, -1.0);
        std::vector<double> weight(count, 0.0);
        double used = 0.0;
        double weights = 0.0;
        for (int i = 0; i < count; ++i) {
            const QString entry = entries[i].trimmed();
            bool ok = false;
            if (const std::optional<int> user = UserWidth(i)) {
                fixed[i] = *user;
            } else if (entry.endsWith(QLatin1Char('*'))) {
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
            // The header makes no column narrower than its minimum; the starred ones share what is
            // really left.
            if (fixed[i] >= 0.0)
                used += std::max(fixed[i], double(header->minimumSectionSize()));
        }
        const double rest = std::max(0.0, available - used);
        for (int i = 0; i < count; ++i) {
            if (fixed[i] >= 0.0)
                header->resizeSection(i, int(fixed[i]));
            else if (weight[i] > 0.0)
                header->resizeSection(i, int(rest * weight[i] / weights));
        }
        mApplying = false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only these matter; the events a list's parts get while the list is destroyed come when it
        // is a list no longer, and it must not be touched as one.
        const QEvent::Type type = event->type();
        if (type != QEvent::Resize && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        if (!mList)
            return false;
        if (watched == mList->viewport()) {
            if (event->type() == QEvent::Resize)
                Apply();
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            mPressed = true;
            break;
        case QEvent::MouseButtonRelease:
            mPressed = false;
            // The other columns follow once the drag is over; during it the edge stays under the mouse.
            if (mUserResized)
                Apply();
            mUserResized = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QAbstractItemView> mList;
    QHash<int, int> mUserWidths;
    bool mPressed = false;
    bool mApplying = false;
    bool mUserResized = false;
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
    ColumnWidthsKeeper* keeper = ColumnWidthsKeeper::Of(list);
    if (!keeper)
        keeper = new ColumnWidthsKeeper(list);
    keeper->Apply();
}

std::optional<int> UserColumnWidth(const QAbstractItemView* list, int index) {
    RequireList(list);
    const ColumnWidthsKeeper* keeper = ColumnWidthsKeeper::Of(list);
    return keeper ? keeper->UserWidth(index) : std::nullopt;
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
