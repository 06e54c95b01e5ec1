/*
 * Formats a type's dialog filter and keeps the process-wide list of shared types that Register
 * extends and the lookups read.
 */
#include "FileType.h"

#include <algorithm>

namespace {
std::vector<std::shared_ptr<FileType>> registry;
}

QString FileType::NameFilter() const {
    QStringList patterns;
    for (const QString& ext : Extensions) patterns << QLatin1Char('*') + ext;
    return Name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void FileType::Register(const std::shared_ptr<FileType>& type) {
    // Duplicates are told by pointer, not by name: two objects with one name both stay, and
    // RegisteredByName answers the earlier one.
    if (!type || std::find(registry.begin(), registry.end(), type) != registry.end()) return;
    registry.push_back(type);
}

const std::vector<std::shared_ptr<FileType>>& FileType::Registered() {
    return registry;
}

std::shared_ptr<FileType> FileType::RegisteredByName(const QString& name) {
    for (const auto& t : registry)
        if (t->Name.compare(name, Qt::CaseInsensitive) == 0) return t;
    return nullptr;
}
