#pragma once
// A kind of file the application opens or names: what the file choosers filter on.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FileType {
public:
    QString Name;            // display name, also the name it is registered under
    QStringList Extensions;  // with the leading ".", e.g. ".p8"
    QString MacType;
    QString MacCreator;
    QString MIMEType;
    QString UTI;             // the identifier panels filter on; may be empty
    QString ConformsTo;      // identifiers separated by ", "
    bool Imported = false;   // used but not owned by the application

    // A file-dialog filter such as "p8 Certificate File (*.p8)".
    QString NameFilter() const;

    // The registry of the application's file types. A type is registered once.
    static void Register(const std::shared_ptr<FileType>& type);
    static const std::vector<std::shared_ptr<FileType>>& Registered();
    static std::shared_ptr<FileType> RegisteredByName(const QString& name);
};
