#pragma once
// The application's settings: one JSON object held in memory for the life of the process and
// stored whole in prefs.conf (application folder) at every assignment.

#include <QObject>
#include <QString>

#include <functional>

#include <nlohmann/json.hpp>

namespace Prefs {

// Reads prefs.conf into a fresh object (empty when the file is missing; empty and logged when it
// is no small regular file or holds no JSON object), then fills the defaults of "csr_name" and
// "csr_country". Text that is not UTF-8 is read with replacement characters. Values assigned since
// the last write that reached the file keep their assigned value (they stay in force for the run).
// Never writes the file. The region for "csr_country" comes from `defaults`, asked once a run beside
// the loop: until it answers the key stays empty, and its answer fills it then unless a value was
// assigned meanwhile. A `defaults` that hangs or floods its output gives no region (logged).
void Load();

// While `defaults` is still being asked, calls then (on the loop, while context lives) with the region
// once its answer has filled "csr_country"; a form opened meanwhile shows it rather than saving its
// empty field over it. Nothing is called when no region comes or a value was assigned meanwhile.
void WhenCountryFilled(QObject* context, std::function<void(const QString& region)> then);

// The value stored under key, or the JSON string "" when the key is absent.
// Raises NilObjectException before the first Load.
nlohmann::ordered_json Value(const QString& key);

// Stores value under key and rewrites the whole file at once. Raises NilObjectException before the
// first Load. A file that cannot be written does not stop the caller: the value stays in force for
// this run, the failure is logged, and the user is told once per run that settings cannot be saved,
// and why.
void SetValue(const QString& key, const nlohmann::ordered_json& value);

// Writes the object to prefs.conf (replaced atomically). The first write after a Load that could
// not read the file whole first keeps that file under the first free name of prefs.conf.bad,
// prefs.conf.bad.1, ...; when it cannot be kept, prefs.conf is left as it is and not written over.
// Does nothing before the first Load or when the application folder is unavailable. Raises
// IOException, naming the file and the system's reason, when the file cannot be kept or written.
void Save();

// The path of prefs.conf; the application folder is created when missing. Empty (after logging the
// cause, and telling the user once per run which folder cannot be used) when the folder cannot be had.
QString PrefFile();

// Conversions of Value: a missing key ("") gives "", 0, 0.0 or false.
QString TextValue(const QString& key);
long long IntegerValue(const QString& key);
double DoubleValue(const QString& key);
bool BooleanValue(const QString& key);

namespace Testing {
// Lets the next failure to keep the settings be told again, as at the start of a run (test hook).
void ResetNotice();
// Forgets the preferred languages' region, so that the next Load asks for it again (test hook).
void ForgetPreferredLanguages();
// Whether the tool asked for the preferred languages is still working (test hook).
bool AskingPreferredLanguages();
}  // namespace Testing

}  // namespace Prefs
