#pragma once
// How a row of the three related-item lists looks: which rows belong to the selected profile and the
// colour, weight and tint that follow, as functions of the records and the clock.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <any>

namespace Apple {
class ProvisioningProfile;
}

namespace RelatedListStyle {

enum class Kind { Certificates, Identifiers, Devices };

// What a row's drawing depends on.
struct RowFacts {
    bool related = false;   // belongs to the selected profile
    bool selected = false;  // the row is selected in its own list
    bool greyed = false;    // a certificate expired at Apple, a device that is not enabled
};

struct TextStyle {
    QString color;  // a named colour
    bool bold = false;

    bool operator==(const TextStyle&) const = default;
};

// The row tag as the lists carry it: a shared pointer to a keychain certificate, an app identifier
// or a device. A null profile, or a tag of another kind, is related to nothing.
RowFacts Facts(Kind kind, const std::any& rowTag, const Apple::ProvisioningProfile* selectedProfile,
               const QDateTime& now, bool rowSelected);

// The relation tests on the values alone (ids at Apple; case ignored).
bool IdentifierRelated(const QString& relatedBundleID, const QString& identifierAppleID);
bool ListRelated(const QStringList& relatedIds, const QString& appleID);

TextStyle CellText(Kind kind, const RowFacts& facts);
// Whether the accent tint fills the cell.
bool Tinted(const RowFacts& facts);

}  // namespace RelatedListStyle
