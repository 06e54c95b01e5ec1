#pragma once
// The sheet that announces a newer version: the release notes of the update feed, and a download of
// the new version into the private temporary folder. The file is handed to the desktop only once it
// arrived whole (not empty, and as long as announced), with a 2xx reply that is no web page, within
// the size cap and, when the feed gives one, with the SHA-256 it names; once the desktop has opened
// it, the application quits so that the user can install it. Whatever else ends the download removes
// the file; a file the desktop could not open is kept, and the user told where it is.

#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(QWidget* parent = nullptr);
    // A download still running is stopped and its partial file removed.
    ~UpdateWindow() override;

    // Shows the notes (an HTML fragment), or, when they are blank, a short sheet without them.
    void SetUpdateDetails(const QString& details);
    // The page shown for the notes; dark adds the dark style.
    static QString PageHtml(const QString& details, bool dark);

    void CancelButton_Pressed();
    void Downloadbutton_Pressed();
    // Download progress; the bar never goes back, and an unknown total leaves it where it is.
    void URLConnection1_ReceivingProgressed(qint64 received, qint64 total);

    // The file being downloaded ("" before a download started).
    QString DownloadedFile() const { return mDownloadedFile; }
    bool Downloading() const { return mReply != nullptr; }

    // How the application quits after a finished download (tests replace it; empty restores it).
    static void SetQuitAction(std::function<void()> quit);

    // The most a download may bring: 2 GB, or what SetMaxDownloadBytes set (tests make it small; 0
    // or less restores 2 GB). A larger file, announced or found so while it arrives, is refused.
    static qint64 MaxDownloadBytes();
    static void SetMaxDownloadBytes(qint64 bytes);

    // Escape behaves as Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnReadyRead();
    void OnFinished();
    // Refuses a reply that announces a web page or a file past the cap (once its headers are in).
    void CheckHeaders();
    // Stops the transfer; it then ends as failed for this reason.
    void Refuse(const QString& why);
    void URLConnection1_FileReceived();
    // The download failed for the reason given: told with the server it came from.
    void URLConnection1_Error(const QString& reason);
    // Opens the whole, checked file through the desktop; quits once it is open.
    void HandOver();
    // Stops the transfer (when running) and removes the file, unless it was handed over.
    void DiscardDownload();

    QLabel* mLabel1 = nullptr;
    QTextBrowser* mHTMLViewer1 = nullptr;
    QProgressBar* mProgressBar1 = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mDownloadbutton = nullptr;

    QString mDownloadedFile;
    QUrl mAddress;
    std::unique_ptr<QFile> mFile;
    qint64 mWritten = 0;
    QPointer<QNetworkReply> mReply;
    QCryptographicHash mHash{QCryptographicHash::Sha256};
    QString mExpectedSha256;
    QString mRefusal;
    bool mHandedOver = false;
};
