#pragma once
// NSSavePanelExt and its subclass NSOpenPanelExt: the platform's save and open panels, shown as a
// sheet of a window. Showing returns at once; when the user closes the panel the callback gets the
// panel itself (whose Tag tells panels apart) and the chosen files, none when the user cancelled.
// A shown panel keeps itself alive until it has called back, so panels are held by std::shared_ptr.

#include "platform/ObjCClass.h"
#include "objc/Runtime.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// What the filter reads of a file type: its type identifier (may be empty) and its extensions.
struct PanelFileType {
    QString UTI;
    QStringList Extensions;  // with or without the leading "."
};

class NSSavePanelExt : public std::enable_shared_from_this<NSSavePanelExt> {
public:
    using ItemsSelectedDelegate =
        std::function<void(const std::shared_ptr<NSSavePanelExt>& panel, const std::vector<QFileInfo>& files)>;

    NSSavePanelExt();
    virtual ~NSSavePanelExt();
    NSSavePanelExt(const NSSavePanelExt&) = delete;
    NSSavePanelExt& operator=(const NSSavePanelExt&) = delete;

    // Must be set before the panel is shown.
    ItemsSelectedDelegate Callback_ItemsSelected;
    // Any value the caller wants back in the callback; the panel never reads it.
    std::any Tag;

    // The file types the user may pick. A type without an identifier is allowed by its extensions.
    void SetFilter(const std::vector<PanelFileType>& types);
    // Any file-type class with the members UTI and Extensions (the shell's FileType).
    template <class T>
    void SetFilter(const std::vector<std::shared_ptr<T>>& types) {
        std::vector<PanelFileType> plain;
        for (const auto& t : types)
            if (t)
                plain.push_back({t->UTI, t->Extensions});
        SetFilter(plain);
    }
    template <class... T>
    void Filter(const std::shared_ptr<T>&... types) {
        SetFilter(std::vector<PanelFileType>{PanelFileType{types->UTI, types->Extensions}...});
    }

    void SetPromptText(const QString& text);
    void SetExtensionHidden(bool hidden);
    // The file that the panel's URL names; an empty QFileInfo when there is none.
    QFileInfo SelectedFile() const;

    // Raises UnsupportedOperationException "You must assign a method to the ItemsSelected callback
    // delegate" without a callback, ObjC::ObjCException when the delegate class cannot be made,
    // NilObjectException for a nil window; nothing is shown then.
    void ShowWithin(QWidget* window);

    static QFileInfo NSURL2Folderitem(objc::id url);

protected:
    explicit NSSavePanelExt(objc::id panel);
    objc::id mPtr = nullptr;  // one reference of the wrapper's own

private:
    void SetupDelegate();
    void Response(objc::NSInteger response);

    std::shared_ptr<ObjC::ObjCClass> mDelegateObj;
};

class NSOpenPanelExt : public NSSavePanelExt {
public:
    NSOpenPanelExt();

    bool AllowMultipleSelection() const;
    void SetAllowMultipleSelection(bool allow);
    // The chosen files in the panel's order.
    std::vector<QFileInfo> SelectedFiles() const;
};
