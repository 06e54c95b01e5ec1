/*
 * Drives the platform's save and open panels and reports the user's choice to a callback. The
 * callback has to be assigned first; ShowWithin then checks its preconditions, captures a shared
 * pointer to the panel in a completion block and starts the sheet. When the sheet closes, the
 * block runs Response, which reads the panel's URLs, converts them to QFileInfo values and hands
 * them on. The open panel takes the same route and adds reading a list of URLs when multiple
 * selection is allowed.
 */
#include "platform/NSSavePanelExt.h"

#include "core/Exceptions.h"
#include "platform/MacOSVersion.h"
#include "shell/Guard.h"
#include "platform/WidgetHandles.h"

#include <QDir>
#include <QUrl>

#include <chrono>

namespace {

constexpr objc::NSInteger kModalResponseCancel = 0;

// 1/60-second ticks of the monotonic clock (since the computer started).
long long Ticks() {
    using namespace std::chrono;
    // The divisor is integer division, 16,666,666 nanoseconds a tick, and the result is rounded
    // down too: 50 ms gives 50,000,000 / 16,666,666 = 3.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / (1'000'000'000LL / 60);
}

// "panelDelegate" and the tick count. Two showings within one tick (a panel shown from another
// panel's callback) would ask for the same name, so a taken name gets a running suffix.
QString DelegateClassName() {
    const QString base = QStringLiteral("panelDelegate%1").arg(Ticks());
    QString name = base;
    // With panelDelegate500 and panelDelegate500_2 both registered, the loop tests those two names
    // and settles on panelDelegate500_3.
    for (int n = 2; objc::NSClassFromString(name); ++n)
        name = QStringLiteral("%1_%2").arg(base).arg(n);
    return name;
}

QString WithoutDot(QString extension) {
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension;
}

}  // namespace

NSSavePanelExt::NSSavePanelExt()
    : NSSavePanelExt(objc::send<objc::id()>(objc::NSClassFromString("NSSavePanel"), "savePanel")) {}

// The wrapper keeps its own reference, so that a caller who holds the panel beyond the current
// event never reaches a freed panel.
NSSavePanelExt::NSSavePanelExt(objc::id panel) : mPtr(objc::send<objc::id()>(panel, "retain")) {}

NSSavePanelExt::~NSSavePanelExt() {
    objc::send<void()>(mPtr, "release");
}

// Builds the list of allowed types in the form the running system takes: strings up to major
// version 10, UTType objects from 11 on. In both forms an identifier takes precedence, and the
// extensions of a type are read just when its identifier is empty.
void NSSavePanelExt::SetFilter(const std::vector<PanelFileType>& types) {
    const long major = MacOSVersion::MajorVersion();
    objc::id array = objc::send<objc::id(objc::NSUInteger)>(objc::NSClassFromString("NSMutableArray"),
                                                            "arrayWithCapacity:", objc::NSUInteger(types.size()));
    objc::Class utType = objc::NSClassFromString("UTType");
    for (const PanelFileType& type : types) {
        if (major <= 10) {
            // The older form takes identifiers and extensions alike.
            if (!type.UTI.isEmpty())
                objc::send<void(objc::id)>(array, "addObject:", objc::ToNSString(type.UTI));
            else
                for (const QString& ext : type.Extensions)
                    objc::send<void(objc::id)>(array, "addObject:", objc::ToNSString(WithoutDot(ext)));
            continue;
        }
        if (!type.UTI.isEmpty()) {
            // Exported types are those an application declares as its own, imported ones those it
            // knows from elsewhere, so the second lookup is tried when the first finds nothing.
            objc::id t = objc::send<objc::id(objc::id)>(utType, "exportedTypeWithIdentifier:", objc::ToNSString(type.UTI));
            if (!t)
                t = objc::send<objc::id(objc::id)>(utType, "importedTypeWithIdentifier:", objc::ToNSString(type.UTI));
            // An identifier the platform does not know adds nothing: the array holds no empty entries.
            if (t)
                objc::send<void(objc::id)>(array, "addObject:", t);
            continue;
        }
        for (const QString& ext : type.Extensions) {
            // The dot is stripped because the platform expects a bare extension: ".txt" is looked
            // up as "txt".
            objc::id t = objc::send<objc::id(objc::id)>(utType, "typeWithFilenameExtension:",
                                                        objc::ToNSString(WithoutDot(ext)));
            if (t)
                objc::send<void(objc::id)>(array, "addObject:", t);
        }
    }
    // This version test must agree with the one in the loop, since the older setter takes strings
    // and the newer one UTType objects.
    objc::send<void(objc::id)>(mPtr, major <= 10 ? "setAllowedFileTypes:" : "setAllowedContentTypes:", array);
}

// Sets the panel's message, the text shown to the user inside the panel, and not the platform's
// prompt, which is the label of the default button.
void NSSavePanelExt::SetPromptText(const QString& text) {
    objc::send<void(objc::id)>(mPtr, "setMessage:", objc::ToNSString(text));
}

void NSSavePanelExt::SetExtensionHidden(bool hidden) {
    objc::send<void(bool)>(mPtr, "setExtensionHidden:", hidden);
}

QFileInfo NSSavePanelExt::SelectedFile() const {
    objc::id url = objc::send<objc::id()>(mPtr, "URL");
    return url ? NSURL2Folderitem(url) : QFileInfo();
}

// Goes through the URL text so that QUrl undoes the percent-encoding; a URL that is not a local
// file gives an empty QFileInfo. A link is replaced by its target.
QFileInfo NSSavePanelExt::NSURL2Folderitem(objc::id url) {
    const QUrl u(objc::ToQString(objc::send<objc::id()>(url, "absoluteString")));
    QString path = u.isLocalFile() ? u.toLocalFile() : QString();
    if (path.isEmpty())
        return QFileInfo();
    // QFileInfo reports an empty file name for a path ending in a slash, so "/a/b/" becomes
    // "/a/b"; the length test keeps the root "/" intact.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo file(path);
    return file.isSymLink() ? QFileInfo(file.symLinkTarget()) : file;
}

void NSSavePanelExt::SetupDelegate() {
    if (!Callback_ItemsSelected)
        throw UnsupportedOperationException(
            QStringLiteral("You must assign a method to the ItemsSelected callback delegate"));
    auto builder = std::make_shared<ObjC::ObjCClass>(DelegateClassName(), QStringLiteral("NSObject"), 0);
    mDelegateObj = builder;
    mDelegateObj->AddProtocol(QStringLiteral("NSOpenSavePanelDelegate"));
}

void NSSavePanelExt::ShowWithin(QWidget* window) {
    SetupDelegate();
    if (!window)
        throw NilObjectException(QStringLiteral("A panel needs a window to be shown as a sheet"));
    // Locking the weak pointer gives null for a panel that no shared pointer holds, which allows a
    // clear exception here; shared_from_this would throw std::bad_weak_ptr.
    std::shared_ptr<NSSavePanelExt> self = weak_from_this().lock();
    if (!self)
        throw UnsupportedOperationException(QStringLiteral("A panel must be held by a shared pointer to be shown"));
    // The handler keeps the panel, and with it the callback, until it has run.
    objc::id handler = objc::MakeBlock<void(objc::NSInteger)>([self](objc::NSInteger response) {
        Guard::Command([&] { self->Response(response); });
    });
    objc::send<void(objc::id, objc::id)>(mPtr, "beginSheetModalForWindow:completionHandler:", Apple::WindowHandle(window),
                                         handler);
}

void NSSavePanelExt::Response(objc::NSInteger response) {
    // The callback is a public member and may have been cleared while the sheet was open; calling
    // an empty std::function would throw.
    if (!Callback_ItemsSelected)
        return;
    std::shared_ptr<NSSavePanelExt> self = shared_from_this();
    if (response == kModalResponseCancel) {
        Callback_ItemsSelected(self, {});
        return;
    }
    // The cast tells an open panel from a save panel. An open panel limited to one file falls
    // through to the single-URL path below.
    if (auto* open = dynamic_cast<NSOpenPanelExt*>(this); open && open->AllowMultipleSelection()) {
        Callback_ItemsSelected(self, open->SelectedFiles());
        return;
    }
    const QFileInfo file = SelectedFile();
    if (file.filePath().isEmpty())
        return;
    Callback_ItemsSelected(self, {file});
}

NSOpenPanelExt::NSOpenPanelExt()
    : NSSavePanelExt(objc::send<objc::id()>(objc::NSClassFromString("NSOpenPanel"), "openPanel")) {}

bool NSOpenPanelExt::AllowMultipleSelection() const {
    return objc::send<bool()>(mPtr, "allowsMultipleSelection");
}

void NSOpenPanelExt::SetAllowMultipleSelection(bool allow) {
    objc::send<void(bool)>(mPtr, "setAllowsMultipleSelection:", allow);
}

// Keeps one entry for each URL, so positions match the platform's array; a URL that is not a local
// file yields an empty QFileInfo in its place.
std::vector<QFileInfo> NSOpenPanelExt::SelectedFiles() const {
    std::vector<QFileInfo> files;
    objc::id urls = objc::send<objc::id()>(mPtr, "URLs");
    const objc::NSUInteger count = objc::send<objc::NSUInteger()>(urls, "count");
    for (objc::NSUInteger i = 0; i < count; ++i)
        files.push_back(NSURL2Folderitem(objc::send<objc::id(objc::NSUInteger)>(urls, "objectAtIndex:", i)));
    return files;
}
