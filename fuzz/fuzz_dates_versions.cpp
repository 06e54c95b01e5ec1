// The date and version readers: the API's date-times, the property lists' UTC dates and the update
// feed's version numbers, each read from the same text. A date read back from its own ISO form must
// be the same date; versions compare as an order does.

#include "FuzzSupport.h"

#include "core/Exceptions.h"
#include "model/StringExtensions.h"
#include "shell/Strings.h"
#include "updates/AppVersionObj.h"

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Fuzz::Parts(Fuzz::Bytes(data, size), 2);
    const QString text = QString::fromUtf8(parts[0]);

    try {
        const QDateTime date = StringExtensions::ParseAsDate(text);
        if (date.isValid()) {
            const QDateTime again = StringExtensions::ParseAsDate(date.toString(Qt::ISODate));
            Fuzz::Require(again == date && again.offsetFromUtc() == date.offsetFromUtc(),
                          "an API date reads back from its ISO form");
        }
    } catch (const InvalidArgumentException&) {
    }

    try {
        const QDateTime date = Strings::ConvertUTCDate(text);
        Fuzz::Require(date.isValid() && date.offsetFromUtc() == 0, "a property-list date is a UTC date");
        Fuzz::Require(Strings::ConvertUTCDate(date.toString(Qt::ISODateWithMs)) == date,
                      "a property-list date reads back from its ISO form");
    } catch (const UnsupportedFormatException&) {
    }

    const Updates::AppVersionObj mine(text);
    const Updates::AppVersionObj theirs(QString::fromUtf8(parts[1]));
    Fuzz::Require(mine.Operator_Compare(&mine) == 0, "a version equals itself");
    Fuzz::Require(mine.Operator_Compare(&theirs) == -theirs.Operator_Compare(&mine), "versions compare both ways alike");
    Fuzz::Require(mine.Operator_Compare(parts[1].isNull() ? QString() : QString::fromUtf8(parts[1])) ==
                      mine.Operator_Compare(&theirs),
                  "a version compares with a text as with its version");
    return 0;
}
