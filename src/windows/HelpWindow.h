#pragma once
// A floating window that shows one help page. It stays above the application's windows without
// blocking them and goes away when the user closes it.

#include <QString>
#include <QWidget>

class QTextBrowser;
class QUrl;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // type tags the kind of help shown, so an open window can be found and reused ("help").
    explicit HelpWindow(const QString& type = QString());

    const QString& Type() const { return mType; }

    // Shows the page of that local file (again when it is the one shown).
    void LoadHelp(const QString& path);

    QTextBrowser* HTMLViewer1() const { return mViewer; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyStyle();
    void HTMLViewer1_AnchorClicked(const QUrl& url);

    const QString mType;
    QTextBrowser* mViewer = nullptr;
};
