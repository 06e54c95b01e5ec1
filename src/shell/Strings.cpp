#include "Strings.h"

#include "core/Exceptions.h"

#include <QRegularExpression>

namespace Strings {

QString Param(const QString& text, const QStringList& values) {
    QString result = text;
    for (qsizetype n = values.size() - 1; n >= 0; --n)
        result.replace(QLatin1Char('%') + QString::number(n + 1), values.at(n));
    return result;
}

QDateTime ConvertUTCDate(const QString& text) {
    static const QRegularExpression isoUtc(QStringLiteral("([0-9-]+?)T([0-9:]+?)Z"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QString s = text;
    s.replace(isoUtc, QStringLiteral("\\1 \\2"));
    s = s.trimmed();

    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                  QStringLiteral("yyyy-MM-dd")}) {
        QDateTime dt = QDateTime::fromString(s, format);
        if (dt.isValid()) {
            dt.setTimeSpec(Qt::UTC);
            return dt;
        }
    }
    // Full ISO forms (fractional seconds, an offset) are read as well and brought to UTC.
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (iso.isValid() && iso.timeSpec() != Qt::LocalTime) return iso.toUTC();
    throw UnsupportedFormatException(QStringLiteral("The text \"%1\" is not a date.").arg(text));
}

}  // namespace Strings
