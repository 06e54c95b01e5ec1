#pragma once
// Apple::NSAlert: wrapper of a platform alert. Its buttons answer 1000, 1001, 1002, ... in the order
// they were added. The sheet form returns at once and calls back later; the alert keeps itself
// alive until then, so it must be held by a std::shared_ptr when shown as a sheet.

#include "platform/NSArray.h"
#include "platform/NSButton.h"
#include "platform/NSError.h"
#include "platform/NSObject.h"

#include <QPixmap>

#include <functional>
#include <memory>

class QWidget;

namespace Apple {

class NSAlert : public NSObject, public std::enable_shared_from_this<NSAlert> {
public:
    using CallbackDelegate = std::function<void(long long response)>;
    // The platform's alert styles, values unchanged.
    enum class Styles : long { Warning = 0, Informational = 1, Critical = 2 };

    NSAlert() : NSObject(Create{"NSAlert"}) {}
    NSAlert(objc::id handle) : NSObject(handle) {}

    // A new button borrowed from the alert, which keeps it.
    NSButton AddButtonWithTitle(const QString& title);
    NSArray Buttons() const;
    void Close();
    // Application-modal: returns the response once the user has pressed a button.
    long long ShowModal();
    // As a sheet of window: returns at once; callback runs once with the response, before the
    // alert's window closes. Raises NilObjectException for a nil window before any message is sent.
    void ShowModal(QWidget* window, CallbackDelegate callback);

    // Raises NilObjectException for a nil container.
    void SetAccessoryView(QWidget* container);
    // The last picture assigned (a null pixmap is nil and restores the default icon).
    QPixmap Icon() const { return mIcon; }
    void SetIcon(const QPixmap& picture);
    QString InformativeText() const;
    void SetInformativeText(const QString& value);
    QString MessageText() const;
    void SetMessageText(const QString& value);
    Styles Style() const;
    void SetStyle(Styles value);

    // An alert made by the platform from the error (borrowed). A nil error, or a holder whose handle
    // is nil (after a success), raises NilObjectException.
    static std::shared_ptr<NSAlert> FromNSError(const NSError* error);

protected:
    QString ClassName() const override { return QStringLiteral("NSAlert"); }

private:
    void ModalCallback(long long response);

    CallbackDelegate mCallback;
    QPixmap mIcon;
};

}  // namespace Apple
