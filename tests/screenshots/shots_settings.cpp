// The Preferences sheet with two developer teams, the team editor filled in, and the help window.

#include "Screenshots.h"

#include "service/APILogin.h"
#include "shell/Prefs.h"
#include "windows/Help.h"
#include "windows/HelpWindow.h"
#include "windows/PrefsWindow.h"
#include "windows/TeamEditor.h"
#include "windows/TeamListModel.h"

#include <QLineEdit>
#include <QListView>

namespace {

std::shared_ptr<Apple::APILogin> Team(const char* nickname, const char* key, const char* issuer, const char* team) {
    return std::make_shared<Apple::APILogin>(QLatin1String(issuer), QLatin1String(key), QLatin1String(nickname),
                                             QLatin1String(team), QByteArray("-----BEGIN PRIVATE KEY-----"));
}

QWidget* PrefsWithTwoTeams(Screenshots::Context&) {
    Prefs::Load();
    Prefs::SetValue(QStringLiteral("csr_name"), "Ann Lee");
    Prefs::SetValue(QStringLiteral("csr_email"), "ann.lee@");
    Prefs::SetValue(QStringLiteral("csr_country"), "DE");
    Prefs::SetValue(QStringLiteral("updatechannel"), "release");
    Prefs::SetValue(QStringLiteral("auto_detect_xojo"), true);
    Apple::APILogin::UpdateFromPrefs({Team("Acme Mobile", "2X9R4HXF34", "69a6de70-03db-47e3-e053-5b8c7c11a4d1", "A1B2C3D4E5"),
                                      Team("Harbour Apps", "7KQ2M9ZT11", "2b1e4c7a-8f3d-4e52-9a61-0c5d3f7e8b90", "Z9Y8X7W6V5")});
    auto* sheet = new PrefsWindow(nullptr);
    sheet->show();
    // The second row selected; the e-mail field shows its red label.
    sheet->APIList()->setCurrentIndex(sheet->APIListModel()->index(1));
    return sheet;
}

QWidget* EditorFilledIn(Screenshots::Context& ctx) {
    auto* editor = new TeamEditor;
    editor->Nickname()->setText(QStringLiteral("Acme Mobile"));
    editor->IssuerID()->setText(QStringLiteral("69a6de70-03db-47e3-e053-5b8c7c11a4d1"));
    editor->KeyID()->setText(QStringLiteral("2X9R4HXF34"));
    editor->KeyFilePath()->setText(ctx.scratchDir + QStringLiteral("/AuthKey_2X9R4HXF34.p8"));
    editor->TeamIDs()->setText(QStringLiteral("A1B2C3D4E5"));
    editor->show();
    return editor;
}

QWidget* HelpPage(Screenshots::Context&) {
    return Help::ShowPrefsHelp();
}

}  // namespace

CVT_SCREENSHOT("settings-prefs", PrefsWithTwoTeams);
CVT_SCREENSHOT("settings-teameditor", EditorFilledIn);
CVT_SCREENSHOT("settings-help", HelpPage);
