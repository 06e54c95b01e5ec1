// The credentials item: its text as the keychain gives it (the JSON array of teams, or the older
// layout in Base64) loaded into the list of teams, and the older layout's bytes read directly.
// What a save writes must load again to the same teams and be written the same, so nothing is lost.

#include "FuzzSupport.h"

#include "service/APILogin.h"
#include "shell/LegacyCredentials.h"

namespace {

QByteArray SaveAndRead() {
    Fuzz::SetKeychainItem(nullptr);
    if (!Apple::APILogin::Save(true)) {
        Fuzz::Require(Fuzz::KeychainItem() == nullptr, "a save that is refused stores nothing");
        return {};
    }
    const QByteArray* stored = Fuzz::KeychainItem();
    Fuzz::Require(stored != nullptr, "a save that succeeds stores the item");
    return *stored;
}

QStringList Teams() {
    QStringList lines;
    for (const auto& team : Apple::APILogin::GetAllTeams())
        lines.append(QStringList{team->Nickname(), team->IssuerID(), team->KeyID(), team->TeamID(),
                                 QString::fromLatin1(team->p8data().toBase64())}.join(QLatin1Char('|')));
    return lines;
}

}  // namespace

int Fuzz::TestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::Bytes(data, size);

    if (const auto legacy = Prefs::AppleAPICreds::CreateFromData(bytes)) {
        (void)legacy->IssuerID();
        (void)legacy->Teams();
    }

    const QByteArray text(bytes);
    Fuzz::SetKeychainItem(&text);
    Apple::APILogin::Load();
    const QByteArray first = SaveAndRead();
    // An item that cannot be read as a whole is not replaced: there is no saved item to read again.
    if (first.isNull()) return 0;
    const QStringList teams = Teams();

    Fuzz::SetKeychainItem(&first);
    Apple::APILogin::Load();
    Fuzz::Require(Teams() == teams, "the saved item loads the same teams");
    Fuzz::Require(SaveAndRead() == first, "the saved item is saved the same");

    // The list of teams lives as long as the process: emptied again, as no item loads it, so that
    // the input leaves no block behind and the leak check after it holds.
    Fuzz::SetKeychainItem(nullptr);
    Apple::APILogin::Load();
    Fuzz::Require(Apple::APILogin::Count() == 0, "no item loads no team");
    return 0;
}
