#pragma once
// The loading sheet: covers the main window while a refresh waits for the developer team's data from
// Apple, with one line of text and a check-marked line per part of the answer that has arrived. The
// user cannot close it; the main window closes it when the answer is complete or has failed.

#include <QDialog>
#include <QStringList>

class QLabel;

class AppStoreHoldWindow : public QDialog {
    Q_OBJECT
public:
    explicit AppStoreHoldWindow(QWidget* parent);

    // Adds a part that has arrived; a part already there (case ignored) is not added again.
    void AddCompletedItem(const QString& name);
    const QStringList& CompletedItems() const { return mCompletedItems; }

    // The text of a line as the canvas draws it.
    static QString LineText(const QString& name);

    // Closes and deletes the sheet; the only way it closes.
    void CloseSheet();

    // The user has no way to dismiss the sheet: Escape does nothing.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;

    QStringList mCompletedItems;
    QLabel* mLabel = nullptr;
    Canvas* mCanvas = nullptr;
    bool mClosing = false;
};
