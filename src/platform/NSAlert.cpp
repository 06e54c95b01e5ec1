/*
 * Forwards alert settings to the platform object in mObj and shows the alert in one of two ways.
 * The application-modal form waits and returns the response. The sheet form stores a callback and
 * starts the sheet; its completion block later reaches ModalCallback, which runs the callback and
 * then closes the alert's window.
 */
#include "platform/NSAlert.h"

#include "core/Exceptions.h"
#include "shell/Guard.h"
#include "platform/WidgetHandles.h"

namespace Apple {

NSButton NSAlert::AddButtonWithTitle(const QString& title) {
    return NSButton(objc::send<objc::id(objc::id)>(mObj, "addButtonWithTitle:", objc::ToNSString(title)));
}

NSArray NSAlert::Buttons() const {
    return NSArray(objc::send<objc::id()>(mObj, "buttons"));
}

// The message goes to the alert's window, not to the alert itself.
void NSAlert::Close() {
    objc::send<void()>(objc::send<objc::id()>(mObj, "window"), "close");
}

long long NSAlert::ShowModal() {
    return objc::send<objc::NSInteger()>(mObj, "runModal");
}

void NSAlert::ShowModal(QWidget* window, CallbackDelegate callback) {
    if (!window)
        throw NilObjectException(QStringLiteral("An alert needs a window to be shown as a sheet"));
    // The lock yields null when no shared pointer owns the alert, for example one declared as a
    // local variable; such an alert could be gone before the sheet ends.
    std::shared_ptr<NSAlert> self = weak_from_this().lock();
    if (!self)
        throw UnsupportedOperationException(
            QStringLiteral("An alert shown as a sheet must be held by a shared pointer"));
    // The block keeps the alert, and through it the callback, until the sheet has ended.
    objc::id handler = objc::MakeBlock<void(objc::NSInteger)>([self](objc::NSInteger response) {
        Guard::Command([&] { self->ModalCallback(response); });
    });
    // Stored before the sheet begins, so that ModalCallback finds it whenever the block runs.
    mCallback = std::move(callback);
    objc::send<void(objc::id, objc::id)>(mObj, "beginSheetModalForWindow:completionHandler:", WindowHandle(window),
                                         handler);
}

void NSAlert::ModalCallback(long long response) {
    if (!mCallback)
        throw NilObjectException(QStringLiteral("The alert has no callback"));
    mCallback(response);
    Close();
}

void NSAlert::SetAccessoryView(QWidget* container) {
    if (!container)
        throw NilObjectException(QStringLiteral("An accessory view needs a container"));
    objc::send<void(objc::id)>(mObj, "setAccessoryView:", ViewHandle(container));
}

void NSAlert::SetIcon(const QPixmap& picture) {
    // A null pixmap becomes a nil image, which makes the platform show its default icon.
    objc::id image = picture.isNull() ? nullptr
                                      : objc::send<objc::id(QPixmap)>(objc::NSClassFromString("NSImage"),
                                                                      "imageWithPixmap:", picture);
    objc::send<void(objc::id)>(mObj, "setIcon:", image);
    // Kept because Icon() answers from this copy and does not ask the platform.
    mIcon = picture;
}

QString NSAlert::InformativeText() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "informativeText"));
}

void NSAlert::SetInformativeText(const QString& value) {
    objc::send<void(objc::id)>(mObj, "setInformativeText:", objc::ToNSString(value));
}

QString NSAlert::MessageText() const {
    return objc::ToQString(objc::send<objc::id()>(mObj, "messageText"));
}

void NSAlert::SetMessageText(const QString& value) {
    objc::send<void(objc::id)>(mObj, "setMessageText:", objc::ToNSString(value));
}

// The plain cast works because Styles uses the platform's own numbers; a new style must keep that
// match.
NSAlert::Styles NSAlert::Style() const {
    return Styles(objc::send<objc::NSInteger()>(mObj, "alertStyle"));
}

void NSAlert::SetStyle(Styles value) {
    objc::send<void(objc::NSInteger)>(mObj, "setAlertStyle:", objc::NSInteger(value));
}

std::shared_ptr<NSAlert> NSAlert::FromNSError(const NSError* error) {
    // Both cases are checked: no holder at all, and a holder left with a nil handle by an
    // operation that succeeded.
    if (!error || !error->Handle())
        throw NilObjectException(QStringLiteral("An alert needs an error"));
    return std::make_shared<NSAlert>(objc::send<objc::id(objc::id)>(objc::NSClassFromString("NSAlert"),
                                                                     "alertWithError:", error->Handle()));
}

}  // namespace Apple
