// NSAlert: a message box with buttons numbered 1000, 1001, ... in the order they were added, however
// the toolkit lays them out. As the platform does, the first button added gets Return as its key
// and a button titled "Cancel" gets Escape; the caller may give the keys to other buttons. A button
// titled "Cancel" answers Escape also when it has been given Return. As a sheet it is a
// window-modal message box shown with open().

#include "platform/standin/AppKitStandins.h"
#include "platform/standin/ScriptedModalsPrivate.h"
#include "platform/standin/Standins.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace objc::standin {

namespace {

// Keeps the state of an alert in a plain object and turns it into a QMessageBox only when the
// alert is shown or its window is asked for. The registered setters just store values; runModal
// and the sheet method both go through Prepare, which rebuilds the box's texts, icon and buttons
// from that state, so changes must be made before the showing. Each push button carries its index
// as a property, and ResponseOf turns that index back into the number the caller receives. Prepare
// also records what was shown and takes the next scripted answer from the shared ModalScriptState,
// if one is queued.
constexpr NSInteger kFirstButtonReturn = 1000;
constexpr NSInteger kModalResponseAbort = -1001;
constexpr NSInteger kCriticalAlertStyle = 2;
constexpr NSInteger kInformationalAlertStyle = 1;
const char* const kPositionProperty = "cvtAlertButtonPosition";

struct AlertObject : objc_object {
    QString messageText;
    QString informativeText;
    NSInteger style = 0;
    id icon = nullptr;           // retained
    id accessoryView = nullptr;  // retained
    std::vector<id> buttons;     // retained, in the order added
    QPointer<QMessageBox> box;
    // The box goes through deleteLater because the last release can come from code that the box
    // itself is still running, such as the handler of one of its signals.
    ~AlertObject() override {
        release(icon);
        release(accessoryView);
        for (id b : buttons)
            release(b);
        if (box)
            box->deleteLater();
    }
};

// The box is made on first need and then reused, so the one handed out through "window" is also
// the one shown later. A null parent leaves the present parent alone. The window flags are passed
// again on reparenting because setParent with a parent alone clears them, and the box would then
// be embedded in the parent instead of being a dialog.
QMessageBox* EnsureBox(AlertObject& alert, QWidget* parent) {
    if (!alert.box)
        alert.box = new QMessageBox(parent);
    else if (parent && alert.box->parentWidget() != parent)
        alert.box->setParent(parent, alert.box->windowFlags());
    return alert.box;
}

// Compares the whole title without regard to case: "cancel" matches, "Cancel All" does not.
bool IsCancel(const QString& title) {
    return title.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0;
}

// The new button's reference belongs to alert.buttons and is released with the alert; the returned
// pointer is borrowed. The key is chosen by the number of buttons present before this one, so a
// first button titled "Cancel" gets Return here and its Escape only in Prepare.
id AddButton(AlertObject& alert, const QString& title) {
    id button = class_createInstance(NSClassFromString("NSButton"));
    ButtonObject& b = ivars<ButtonObject>(button);
    b.title = title;
    if (alert.buttons.empty())
        b.keyEquivalent = QStringLiteral("\r");
    else if (IsCancel(title))
        b.keyEquivalent = QStringLiteral("\x1b");
    alert.buttons.push_back(button);
    return button;
}

// Adds the button's index to 1000, so the third button added gives 1000 + 2 = 1002. No button, or
// one without the index property, gives -1001.
NSInteger ResponseOf(QAbstractButton* clicked) {
    if (!clicked)
        return kModalResponseAbort;
    const QVariant position = clicked->property(kPositionProperty);
    return position.isValid() ? kFirstButtonReturn + position.toInt() : kModalResponseAbort;
}

// Scripted answers arrive in a later event, the way a user's press would.
void ScheduleScriptedAnswer(QMessageBox* box) {
    auto& script = testing::ModalScriptState();
    // With no answer queued, the box waits for a real press.
    if (script.alertAnswers.empty())
        return;
    // Copied before pop_front, which destroys the queued element; the timer's closure then carries
    // its own copy.
    const testing::AlertAnswer answer = script.alertAnswers.front();
    script.alertAnswers.pop_front();
    // The timer fires once an event loop runs, which is inside exec() for runModal and after
    // open() has returned for a sheet. With the box as context, the answer is dropped if the box
    // is deleted first.
    QTimer::singleShot(0, box, [box, answer]() {
        // A negative position asks for a key press instead of a click: -2 sends Escape, other
        // negative values send Return. This exercises the default and escape buttons that Prepare
        // set.
        if (answer.position < 0) {
            QKeyEvent press(QEvent::KeyPress, answer.position == -2 ? Qt::Key_Escape : Qt::Key_Return,
                            Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
            return;
        }
        // Looks the button up by its stored index, since box->buttons() need not follow the order
        // of adding. If no index matches, nothing is clicked and the box stays open.
        for (QAbstractButton* b : box->buttons())
            if (b->property(kPositionProperty).toInt() == answer.position) {
                b->click();
                return;
            }
    });
}

// Builds the box from the alert's texts and buttons, records the showing and schedules a scripted
// answer.
QMessageBox* Prepare(id self, QWidget* parent, bool sheet) {
    AlertObject& alert = ivars<AlertObject>(self);
    // The added button stays in the alert's own list, so a later showing finds it there, and its
    // answer is 1000.
    if (alert.buttons.empty())
        AddButton(alert, QStringLiteral("OK"));
    QMessageBox* box = EnsureBox(alert, parent);
    // A reused box still has the buttons of its last showing, which would otherwise appear twice.
    // removeButton only takes a button out without deleting it, hence the deleteLater.
    for (QAbstractButton* old : box->buttons()) {
        box->removeButton(old);
        old->deleteLater();
    }
    // A profile's or a file's name in the words is shown as it is, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // The informative text has its own label, which setTextFormat on the box may not reach. It is
    // found by the object name Qt gives it, and this must come after setInformativeText, which
    // creates it; with an empty text there may be none.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // An icon that is nil or no ImageObject falls back to the style: 2 shows the critical icon, 1
    // the information icon, and others, the initial 0 included, the warning icon.
    if (auto* image = dynamic_cast<ImageObject*>(alert.icon))
        box->setIconPixmap(image->pixmap);
    else
        box->setIcon(alert.style == kCriticalAlertStyle        ? QMessageBox::Critical
                     : alert.style == kInformationalAlertStyle ? QMessageBox::Information
                                                               : QMessageBox::Warning);

    testing::ShownAlert shown;
    shown.messageText = alert.messageText;
    shown.informativeText = alert.informativeText;
    shown.style = alert.style;
    shown.sheet = sheet;
    shown.hasIcon = alert.icon != nullptr;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        ButtonObject& b = ivars<ButtonObject>(alert.buttons[i]);
        // The title and key are read at showing time, so changes the caller made to the button
        // objects after adding them count.
        const bool cancel = IsCancel(b.title);
        const bool returnKey = b.keyEquivalent == QLatin1String("\r");
        const bool escapeKey = b.keyEquivalent == QLatin1String("\x1b") || cancel;
        // The first match wins: destructive goes before Cancel, and Cancel before being first.
        // "Delete" marked destructive and then "Cancel" get the destructive and reject roles, and
        // no button gets the accept role.
        const QMessageBox::ButtonRole role = b.hasDestructiveAction ? QMessageBox::DestructiveRole
                                             : cancel               ? QMessageBox::RejectRole
                                             : i == 0               ? QMessageBox::AcceptRole
                                                                    : QMessageBox::ActionRole;
        QPushButton* pb = box->addButton(b.title, role);
        // The toolkit lays buttons out by role, so the index is stored on the button to keep the
        // answer tied to the order of adding.
        pb->setProperty(kPositionProperty, int(i));
        b.widget = pb;
        // If several buttons have Return as their key, the first one becomes the default. The
        // record doubles as the "already chosen" mark.
        if (returnKey && shown.defaultButton.isEmpty()) {
            box->setDefaultButton(pb);
            shown.defaultButton = b.title;
        }
        // Tested apart from Return, so one button can hold both parts: a lone "Cancel" has Return
        // as its key and becomes the default and the escape button.
        if (escapeKey && shown.escapeButton.isEmpty()) {
            box->setEscapeButton(pb);
            shown.escapeButton = b.title;
        }
        shown.buttons << b.title;
        if (b.hasDestructiveAction)
            shown.destructive << b.title;
    }
    // The accessory gets a new last row across all columns. A view that is already a child of this
    // box, as after an earlier showing, is not added again.
    if (QWidget* accessory = WidgetOf(alert.accessoryView)) {
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()); grid && accessory->parentWidget() != box)
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    testing::ModalScriptState().shownAlerts.push_back(shown);
    ScheduleScriptedAnswer(box);
    return box;
}

// Exceptions end here with a line on stderr, so the sheet's end step, which calls this, still goes
// on to release the block and the alert.
void RunCompletion(id block, NSInteger response) {
    // Nothing may unwind into the toolkit's frames.
    try {
        InvokeBlock<void(NSInteger)>(block, response);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled exception in an alert's completion handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled exception in an alert's completion handler\n");
    }
}

}  // namespace

void RegisterNSAlert() {
    Class cls = DefineClass<AlertObject>("NSAlert", "NSObject");
    AddMethod<id()>(cls, "messageText", [](id self) { return String(ivars<AlertObject>(self).messageText); });
    AddMethod<void(id)>(cls, "setMessageText:", [](id self, id t) { ivars<AlertObject>(self).messageText = Text(t); });
    AddMethod<id()>(cls, "informativeText", [](id self) { return String(ivars<AlertObject>(self).informativeText); });
    AddMethod<void(id)>(cls, "setInformativeText:",
                        [](id self, id t) { ivars<AlertObject>(self).informativeText = Text(t); });
    AddMethod<NSInteger()>(cls, "alertStyle", [](id self) { return ivars<AlertObject>(self).style; });
    AddMethod<void(NSInteger)>(cls, "setAlertStyle:", [](id self, NSInteger s) { ivars<AlertObject>(self).style = s; });
    AddMethod<id()>(cls, "icon", [](id self) { return ivars<AlertObject>(self).icon; });
    AddMethod<void(id)>(cls, "setIcon:", [](id self, id image) {
        AlertObject& a = ivars<AlertObject>(self);
        // Retained before the old one is released, so setting the icon already held cannot destroy
        // it in between.
        retain(image);
        release(a.icon);
        a.icon = image;  // nil: the default icon again
    });
    AddMethod<id()>(cls, "accessoryView", [](id self) { return ivars<AlertObject>(self).accessoryView; });
    AddMethod<void(id)>(cls, "setAccessoryView:", [](id self, id view) {
        AlertObject& a = ivars<AlertObject>(self);
        retain(view);
        release(a.accessoryView);
        a.accessoryView = view;
    });
    AddMethod<id(id)>(cls, "addButtonWithTitle:",
                      [](id self, id title) { return AddButton(ivars<AlertObject>(self), Text(title)); });
    AddMethod<id()>(cls, "buttons", [](id self) {
        // A new array each time: changing it does not change the alert's own list, but the buttons
        // in it are the alert's own objects.
        id array = NewInstance("NSMutableArray");
        for (id b : ivars<AlertObject>(self).buttons)
            send<void(id)>(array, "addObject:", b);
        return autorelease(array);
    });
    AddMethod<id()>(cls, "window", [](id self) {
        return WindowForWidget(EnsureBox(ivars<AlertObject>(self), nullptr));
    });
    AddMethod<NSInteger()>(cls, "runModal", [](id self) {
        // exec() runs a nested event loop in which other code may drop its reference to the alert;
        // this one keeps the alert and its box until the response has been read.
        retain(self);
        QMessageBox* box = Prepare(self, nullptr, false);
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        const NSInteger response = ResponseOf(box->clickedButton());
        release(self);
        return response;
    });
    AddMethod<void(id, id)>(cls, "beginSheetModalForWindow:completionHandler:", [](id self, id window, id handler) {
        // The alert and its handler stay alive until the handler has run, exactly once, however
        // the sheet ends: by a button, or closed some other way (the window's frame, Escape).
        retain(self);
        // A block can start out on its creator's stack, and this method returns before the sheet
        // is answered, so a copy is kept. The release in end pairs with it.
        id block = send<id()>(handler, "copy");
        QMessageBox* box = Prepare(self, WidgetOf(window), true);
        // Without a window there is nothing to be modal to, so the box blocks the whole
        // application.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // Shared by the three connections below, so whichever signal comes first ends the sheet
        // and the others find done already set.
        struct Pending {
            bool done = false;
            QMetaObject::Connection clicked, finished, destroyed;
        };
        auto pending = std::make_shared<Pending>();
        const auto end = [self, block, pending](std::optional<NSInteger> response) {
            if (pending->done)
                return;
            pending->done = true;
            // Cut before the handler runs, because the box is reused: a handler that shows the
            // alert again must not meet the connections of this showing.
            QObject::disconnect(pending->clicked);
            QObject::disconnect(pending->finished);
            QObject::disconnect(pending->destroyed);
            // No response means that the box was destroyed; the handler is then released without
            // being called.
            if (response)
                RunCompletion(block, *response);
            release(block);
            release(self);
        };
        pending->clicked = QObject::connect(box, &QMessageBox::buttonClicked, box,
                                            [end](QAbstractButton* clicked) { end(ResponseOf(clicked)); });
        pending->finished = QObject::connect(box, &QMessageBox::finished, box, [end, self, box](int) {
            if (QAbstractButton* clicked = box->clickedButton()) {
                end(ResponseOf(clicked));
                return;
            }
            // Closed without a button: the answer of the button Escape presses, else the last one.
            const auto& buttons = ivars<AlertObject>(self).buttons;
            // With three buttons and no escape button this gives 1000 + 3 - 1 = 1002.
            end(box->escapeButton() ? ResponseOf(box->escapeButton())
                                    : kFirstButtonReturn + NSInteger(buttons.size()) - 1);
        });
        // The window went with its sheet still open: nobody is left to answer, but nothing leaks.
        pending->destroyed = QObject::connect(box, &QObject::destroyed, qApp, [end] {
            QMetaObject::invokeMethod(qApp, [end] { end(std::nullopt); }, Qt::QueuedConnection);
        });
        // Returns at once, so the connections have to be in place before it.
        box->open();
    });
    AddClassMethod<id(id)>(cls, "alertWithError:", [](id cls, id error) {
        id alert = send<id()>(send<id()>(cls, "alloc"), "init");
        AlertObject& a = ivars<AlertObject>(alert);
        a.messageText = Text(send<id()>(error, "localizedDescription"));
        // Asks the error's class first, so an error object without this method is not sent it.
        if (error && class_respondsToSelector(object_getClass(error), sel_registerName("localizedRecoverySuggestion")))
            a.informativeText = Text(send<id()>(error, "localizedRecoverySuggestion"));
        // Added here and not left to Prepare, so "OK" is first and answers 1000; a button the
        // caller adds afterwards answers 1001.
        AddButton(a, QStringLiteral("OK"));
        return autorelease(alert);
    });
}

}  // namespace objc::standin
