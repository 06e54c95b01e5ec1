#pragma once
// The credentials test of the preferences module; it lives with the credentials it asks about.

#include <QString>

namespace Prefs {

// True when a stored developer team has this team ID (ignoring case), whatever else it holds.
bool HasAppleJWTCreds(const QString& teamID);

}  // namespace Prefs
