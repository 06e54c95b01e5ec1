/*
 * Creates four shared FileType objects and hands them out through accessors. _Initialize passes
 * each set of values to Build, which fills in a type and adds it to the FileType registry, so the
 * same object is reached through its accessor or by name through FileType::RegisteredByName. The
 * accessors build nothing themselves, so _Initialize has to run first.
 */
#include "FileTypeGroup1.h"

namespace FileTypeGroup1 {

namespace {

std::shared_ptr<FileType> pP8CertFile;
std::shared_ptr<FileType> pCertSigningRequest;
std::shared_ptr<FileType> pApplication;
std::shared_ptr<FileType> pPropertyList;

// Leaves MacType, MacCreator and MIMEType empty; uti may be empty too, as it is for the property
// list.
std::shared_ptr<FileType> Build(const QString& name, const QString& extension, const QString& conformsTo,
                                const QString& uti) {
    auto type = std::make_shared<FileType>();
    type->Name = name;
    type->Extensions = {extension};
    type->Imported = true;
    type->ConformsTo = conformsTo;
    type->UTI = uti;
    FileType::Register(type);
    return type;
}

}  // namespace

void _Initialize() {
    // The first pointer stands for all four: once it is set, a repeated call returns before Build
    // can register second objects under the same names.
    if (pP8CertFile) return;
    pP8CertFile = Build(QStringLiteral("p8 Certificate File"), QStringLiteral(".p8"),
                        QStringLiteral("public.item, public.data"), QStringLiteral("public.item"));
    pCertSigningRequest =
        Build(QStringLiteral("certSigningRequest"), QStringLiteral(".certSigningRequest"),
              QStringLiteral("public.item, dyn.ah62d4rv4ge80g3pwsv30w35srf1gs6xfsf40n65y, public.data"), QString());
    pApplication = Build(QStringLiteral("Application"), QStringLiteral(".app"),
                         QStringLiteral("com.apple.application, public.executable, com.apple.localizable-name-bundle, "
                                        "com.apple.bundle, public.directory, public.item, com.apple.package"),
                         QStringLiteral("com.apple.application-bundle"));
    pPropertyList = Build(QStringLiteral("Property List"), QStringLiteral(".plist"), QStringLiteral("public.data"), QString());
}

std::shared_ptr<FileType> P8CertFile() {
    return pP8CertFile;
}
std::shared_ptr<FileType> CertSigningRequest() {
    return pCertSigningRequest;
}
std::shared_ptr<FileType> Application() {
    return pApplication;
}
std::shared_ptr<FileType> PropertyList() {
    return pPropertyList;
}

}  // namespace FileTypeGroup1
