#pragma once
// Driving the Preferences sheet as the user does: open it, point at a row of its list, choose an item
// of the list's context menu, save.

#include "windows/PrefsWindow.h"
#include "windows/TeamListModel.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

class SheetDriver : public QObject {
protected:
    QPointer<PrefsWindow> mSheet;

    PrefsWindow* Open() {
        mSheet = new PrefsWindow(nullptr);
        mSheet->show();
        return mSheet;
    }

    // Presses Save and waits, as the user does, until the keyring has answered and the sheet is
    // done with it (closed, or waiting no more); whether that came.
    bool SaveAndWait(int timeoutMs = 60000) {
        mSheet->SaveButton()->click();
        return QTest::qWaitFor([this] { return !mSheet || mSheet->WaitingForKeyring() == PrefsWindow::Waiting::No; },
                               timeoutMs);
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
