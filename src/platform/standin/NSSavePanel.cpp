// NSSavePanel and NSOpenPanel: a non-native file dialog, shown as a window-modal sheet with open().
// The allowed types become the dialog's name filters; an application bundle is chosen as a folder
// whose name ends in one of the bundle type's extensions (".app").

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/ScriptedModalsPrivate.h"
#include "platform/standin/Standins.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace objc::standin {

namespace {

// Registers the save and open panel classes and runs a Qt file dialog for each showing. The
// setters only store values in PanelObject; beginSheetModalForWindow:completionHandler: reads them
// once through Configure, so a later change does not reach a dialog that is already open. The
// dialog's finished signal stores the selected paths in chosen, runs the completion block and
// drops the references taken for the showing. URL and URLs read chosen, so they have results only
// after a confirmed showing. A queued scripted answer is fed into the same dialog by a zero timer
// and ends on the same path.
constexpr NSInteger kModalResponseCancel = 0;
constexpr NSInteger kModalResponseOK = 1;

// The file dialog of one showing. For bundles it accepts only folders with a bundle extension and
// opens any other folder instead.
class PanelDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Set by Configure as soon as one allowed type is a bundle; it replaces Qt's own checks in
    // accept() with the folder checks.
    bool chooseBundles = false;
    QStringList bundleExtensions;  // empty: any folder

    void accept() override {
        if (!chooseBundles) {
            QFileDialog::accept();
            return;
        }
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return;
        bool allBundles = true;
        for (const QString& f : files) {
            const QFileInfo info(f);
            // suffix() is the text after the last dot without the dot, so the list must hold
            // "app", not ".app". Every selected path has to pass.
            allBundles = allBundles && info.isDir() &&
                         (bundleExtensions.isEmpty() || bundleExtensions.contains(info.suffix(), Qt::CaseInsensitive));
        }
        if (allBundles) {
            // Goes past QFileDialog::accept(), so finished is emitted but filesSelected is not;
            // the completion therefore listens to finished.
            QDialog::accept();
            return;
        }
        // With the extension "app", confirming /Apps enters that folder, while /Apps/Foo.app
        // closes the dialog. A plain file or a mixed selection leaves the dialog open as it was.
        if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
            setDirectory(files.first());
            // The old folder name would otherwise be read again, relative to the new directory, at
            // the next accept().
            if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->clear();
        }
    }
};

struct PanelObject : objc_object {
    bool openPanel = false;
    QString message;
    bool extensionHidden = false;
    bool allowsMultipleSelection = false;
    id allowedFileTypes = nullptr;     // retained array of strings
    id allowedContentTypes = nullptr;  // retained array of UTType
    QStringList chosen;                // paths of the last confirmed showing
    // Becomes null by itself when the parent window deletes the dialog first.
    QPointer<PanelDialog> dialog;
    ~PanelObject() override {
        release(allowedFileTypes);
        release(allowedContentTypes);
        // The last release can come from inside the dialog's own finished signal, so the dialog
        // must not be deleted on the spot.
        if (dialog)
            dialog->deleteLater();
    }
};

// Nil or an object that is no array gives an empty list. The pointers are not retained for the
// caller and hold only while the array keeps them.
std::vector<id> Items(id array) {
    auto* a = dynamic_cast<ArrayObject*>(array);
    return a ? a->items : std::vector<id>();
}

// Retains before it releases: setting the object already in the slot could otherwise free it when
// the slot holds the last reference.
void SetRetained(id& slot, id value) {
    retain(value);
    release(slot);
    slot = value;
}

// The content types the panel allows: type objects, or strings naming a type or an extension.
std::vector<ContentTypeObject*> AllowedTypes(const PanelObject& panel) {
    // Both lists count, content types first. The pointers returned are borrowed, for use right
    // away.
    std::vector<ContentTypeObject*> types;
    for (id t : Items(panel.allowedContentTypes))
        if (auto* type = dynamic_cast<ContentTypeObject*>(t))
            types.push_back(type);
    Class utType = NSClassFromString("UTType");
    for (id s : Items(panel.allowedFileTypes)) {
        // The identifier reading wins; the string is tried as a filename extension only when that
        // gives nil. A string that neither lookup resolves is dropped.
        id type = send<id(id)>(utType, "typeWithIdentifier:", s);
        if (!type)
            type = send<id(id)>(utType, "typeWithFilenameExtension:", s);
        if (auto* t = dynamic_cast<ContentTypeObject*>(type))
            types.push_back(t);
    }
    return types;
}

// Sets up the dialog and fills its record from the same panel state; it must run before the dialog
// opens and before the record is stored.
void Configure(PanelDialog& dialog, const PanelObject& panel, testing::ShownPanel& shown) {
    // The accept() override and the lookup of the name field both depend on Qt's own widgets,
    // which a native dialog would not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(panel.openPanel ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::LookIn, panel.message.isEmpty() ? dialog.labelText(QFileDialog::LookIn)
                                                                     : panel.message);
    dialog.setWindowTitle(panel.message);

    QStringList patterns;
    bool anyFile = false;
    for (ContentTypeObject* type : AllowedTypes(panel)) {
        if (type->isBundle) {
            dialog.chooseBundles = true;
            dialog.bundleExtensions << type->extensions;
        } else if (type->extensions.isEmpty()) {
            // One type without extensions is enough to drop the name filter for all of them.
            anyFile = true;
        } else {
            for (const QString& ext : type->extensions)
                patterns << QStringLiteral("*.") + ext;
        }
    }
    // One bundle type decides the mode for the whole panel; allowsMultipleSelection is then
    // recorded but does not affect the mode.
    if (dialog.chooseBundles) {
        dialog.setFileMode(QFileDialog::Directory);
    } else if (panel.openPanel) {
        dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    // The extensions "txt" and "md" become the single filter "*.txt *.md", so both kinds are
    // listed together.
    if (!patterns.isEmpty() && !anyFile)
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));

    shown.openPanel = panel.openPanel;
    shown.message = panel.message;
    shown.extensionHidden = panel.extensionHidden;
    shown.allowsMultipleSelection = panel.allowsMultipleSelection;
    shown.nameFilters = dialog.nameFilters();
    shown.chooseFolders = dialog.chooseBundles;
}

// A scripted answer arrives in a later event and goes through the dialog as a user's would.
void ScheduleScriptedAnswer(PanelDialog* dialog, size_t shownIndex) {
    auto& script = testing::ModalScriptState();
    if (script.panelAnswers.empty())
        return;
    // Taken off the queue now, not when the timer fires, so a second panel shown in between gets
    // the next answer.
    const testing::PanelAnswer answer = script.panelAnswers.front();
    script.panelAnswers.pop_front();
    // With the dialog as context, the call is dropped if the dialog is destroyed before the timer
    // fires.
    QTimer::singleShot(0, dialog, [dialog, answer, shownIndex]() {
        // A choice without paths counts as Cancel.
        if (!answer.choose || answer.paths.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user would: one name, or several in quotes.
        dialog->setDirectory(QFileInfo(answer.paths.first()).absolutePath());
        QStringList names;
        for (const QString& p : answer.paths)
            names << QFileInfo(p).fileName();
        const QString typed = names.size() == 1
                                  ? names.first()
                                  : QLatin1Char('"') + names.join(QLatin1String("\" \"")) + QLatin1Char('"');
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(typed);
        else
            dialog->selectFile(typed);
        dialog->accept();
        // A dialog still visible has turned the choice down. The record is found by its index
        // because a completion block that shows another panel can make the vector move its
        // elements.
        if (dialog->isVisible())
            testing::ModalScriptState().shownPanels.at(shownIndex).refused = true;
    });
}

// An exception is reported on stderr and dropped, so the caller still gets to release the block
// and the panel.
void RunCompletion(id block, NSInteger response) {
    // Nothing may unwind into the toolkit's frames.
    try {
        InvokeBlock<void(NSInteger)>(block, response);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in a panel's completion handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception in a panel's completion handler\n");
    }
}

id NewPanel(id cls, bool open) {
    id panel = class_createInstance(static_cast<Class>(cls));
    ivars<PanelObject>(panel).openPanel = open;
    return autorelease(panel);
}

}  // namespace

void RegisterNSSavePanel() {

    Class save = DefineClass<PanelObject>("NSSavePanel", "NSObject");
    AddClassMethod<id()>(save, "savePanel", [](id cls) { return NewPanel(cls, false); });
    AddMethod<id()>(save, "message", [](id self) { return String(ivars<PanelObject>(self).message); });
    AddMethod<void(id)>(save, "setMessage:", [](id self, id t) { ivars<PanelObject>(self).message = Text(t); });
    AddMethod<bool()>(save, "isExtensionHidden", [](id self) { return ivars<PanelObject>(self).extensionHidden; });
    AddMethod<void(bool)>(save, "setExtensionHidden:",
                          [](id self, bool on) { ivars<PanelObject>(self).extensionHidden = on; });
    AddMethod<id()>(save, "allowedFileTypes", [](id self) { return ivars<PanelObject>(self).allowedFileTypes; });
    AddMethod<void(id)>(save, "setAllowedFileTypes:", [](id self, id types) {
        SetRetained(ivars<PanelObject>(self).allowedFileTypes, types);
    });
    AddMethod<id()>(save, "allowedContentTypes", [](id self) { return ivars<PanelObject>(self).allowedContentTypes; });
    AddMethod<void(id)>(save, "setAllowedContentTypes:", [](id self, id types) {
        SetRetained(ivars<PanelObject>(self).allowedContentTypes, types);
    });
    AddMethod<id()>(save, "URL", [](id self) {
        const QStringList& chosen = ivars<PanelObject>(self).chosen;
        // After a choice of several files this is the first; after Cancel, or before any showing,
        // it is nil.
        return chosen.isEmpty() ? id(nullptr) : FileUrl(chosen.first());
    });
    AddMethod<void(id, id)>(save, "beginSheetModalForWindow:completionHandler:", [](id self, id window, id handler) {
        // The panel and its handler stay alive until the handler has run.
        retain(self);
        // A block may live on its creator's stack, which is gone by the time the dialog finishes;
        // the copy is released there.
        id block = send<id()>(handler, "copy");
        PanelObject& panel = ivars<PanelObject>(self);
        // A finished dialog is kept until the next showing, here, or until the panel is destroyed.
        if (panel.dialog)
            panel.dialog->deleteLater();
        auto* dialog = new PanelDialog(WidgetOf(window));
        panel.dialog = dialog;
        // Without this, Cancel would leave the paths of an earlier showing in URL and URLs.
        panel.chosen.clear();
        testing::ShownPanel shown;
        Configure(*dialog, panel, shown);
        shown.sheet = window != nullptr;
        auto& records = testing::ModalScriptState().shownPanels;
        records.push_back(shown);
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // Single shot, because each run gives up one reference to the block and one to the panel;
        // a second run would release them twice.
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [self, block, dialog](int result) {
                const bool ok = result == QDialog::Accepted;
                // Stored before the block runs, since the block is where callers read URL or URLs.
                if (ok)
                    ivars<PanelObject>(self).chosen = dialog->selectedFiles();
                RunCompletion(block, ok ? kModalResponseOK : kModalResponseCancel);
                release(block);
                release(self);
            },
            Qt::SingleShotConnection);
        // Safe to schedule before open(): the timer fires only from the event loop, after this
        // method has opened the dialog.
        ScheduleScriptedAnswer(dialog, records.size() - 1);
        dialog->open();
    });

    // Showing, message and allowed types are inherited, so NSSavePanel has to be defined first.
    Class open = DefineSubclass("NSOpenPanel", "NSSavePanel");
    AddClassMethod<id()>(open, "openPanel", [](id cls) { return NewPanel(cls, true); });
    AddMethod<bool()>(open, "allowsMultipleSelection",
                      [](id self) { return ivars<PanelObject>(self).allowsMultipleSelection; });
    AddMethod<void(bool)>(open, "setAllowsMultipleSelection:",
                          [](id self, bool on) { ivars<PanelObject>(self).allowsMultipleSelection = on; });
    AddMethod<id()>(open, "URLs", [](id self) {
        // With nothing chosen the result is an empty array, not nil.
        id array = NewInstance("NSMutableArray");
        for (const QString& path : ivars<PanelObject>(self).chosen)
            send<void(id)>(array, "addObject:", FileUrl(path));
        return autorelease(array);
    });
}

}  // namespace objc::standin
