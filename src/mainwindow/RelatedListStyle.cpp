/*
 * Works out how a row of the certificate, identifier or device list is drawn. Facts reduces the
 * row's tag and the selected profile to three flags, and CellText and Tinted derive the look from
 * those flags without going back to the records. Nothing is kept between calls, and the time comes
 * in as an argument, so equal inputs give equal looks.
 */
#include "mainwindow/RelatedListStyle.h"

#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/KeychainCertificate.h"
#include "model/ProvisioningProfile.h"

#include <memory>

namespace RelatedListStyle {

bool IdentifierRelated(const QString& relatedBundleID, const QString& identifierAppleID) {
    return relatedBundleID.compare(identifierAppleID, Qt::CaseInsensitive) == 0;
}

bool ListRelated(const QStringList& relatedIds, const QString& appleID) {
    return relatedIds.contains(appleID, Qt::CaseInsensitive);
}

RowFacts Facts(Kind kind, const std::any& rowTag, const Apple::ProvisioningProfile* profile, const QDateTime& now,
               bool rowSelected) {
    RowFacts facts;
    facts.selected = rowSelected;
    switch (kind) {
    case Kind::Certificates:
        // The pointer form of any_cast answers null for a tag of another type instead of throwing,
        // and the second test catches an empty shared pointer.
        if (const auto* c = std::any_cast<std::shared_ptr<Apple::Keychain::Certificate>>(&rowTag); c && *c) {
            const std::shared_ptr<Apple::Certificate>& online = (*c)->OnlineCert();
            // A keychain certificate without a record at Apple is neither greyed nor related.
            if (online) {
                // Whole seconds, strictly less: a certificate expiring at second 1000 is not grey
                // at 1000 but is at 1001.
                facts.greyed = online->ExpirationDate().isValid() &&
                               online->ExpirationDate().toSecsSinceEpoch() < now.toSecsSinceEpoch();
                facts.related = profile && ListRelated(profile->RelatedCerts(), online->AppleID());
            }
        }
        break;
    case Kind::Identifiers:
        if (const auto* i = std::any_cast<std::shared_ptr<Apple::ApplicationIdentifier>>(&rowTag); i && *i)
            facts.related = profile && IdentifierRelated(profile->RelatedBundleID(), (*i)->AppleID());
        break;
    case Kind::Devices:
        if (const auto* d = std::any_cast<std::shared_ptr<Apple::Device>>(&rowTag); d && *d) {
            facts.greyed = (*d)->Status().compare(QLatin1String("ENABLED"), Qt::CaseInsensitive) != 0;
            facts.related = profile && ListRelated(profile->RelatedDevices(), (*d)->AppleID());
        }
        break;
    }
    return facts;
}

TextStyle CellText(Kind kind, const RowFacts& facts) {
    TextStyle style{QStringLiteral("textColor")};
    if (facts.greyed) {
        if (kind == Kind::Certificates) style.color = QStringLiteral("secondaryLabelColor");
        if (kind == Kind::Devices) style.color = QStringLiteral("tertiaryLabelColor");
    }
    // Selection outranks relation, and relation outranks grey: an expired related certificate gets
    // the bold accent colour, and once selected the menu colour without bold.
    if (facts.selected) {
        style.color = QStringLiteral("selectedMenuItemTextColor");
    } else if (facts.related) {
        style.color = QStringLiteral("controlAccentColor");
        style.bold = true;
    }
    return style;
}

bool Tinted(const RowFacts& facts) {
    return facts.related;
}

}  // namespace RelatedListStyle
