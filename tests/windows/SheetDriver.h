#pragma once
// Driving the Preferences sheet as the user does: open it, point at a row of its list, choose an item
// of the list's context menu.

#include "windows/PrefsWindow.h"
#include "windows/TeamListModel.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPointer>

class SheetDriver : public QObject {
protected:
    QPointer<PrefsWindow> mSheet;

    PrefsWindow* Open() {
        mSheet = new PrefsWindow(nullptr);
        mSheet->show();
        return mSheet;
    }

    // The middle of a row of the sheet's list.
    QPoint RowPoint(int row) const { return mSheet->APIList()->visualRect(mSheet->APIListModel()->index(row)).center(); }

    // Opens the list's context menu at pos and chooses the item with that text.
    void Choose(const QPoint& pos, const QString& text) {
        QMenu menu;
        mSheet->APIList_ConstructContextualMenu(&menu, pos);
        for (const QAction* a : menu.actions())
            if (a->text() == text) mSheet->APIList_ContextualMenuItemSelected(a);
    }
};
