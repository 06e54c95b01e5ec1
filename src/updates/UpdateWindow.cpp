#include "updates/UpdateWindow.h"

#include "updates/IconLayout.h"
#include "updates/ReleaseNotes.h"
#include "updates/UpdateTransfer.h"
#include "updates/Updates.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "shell/Guard.h"
#include "shell/Desktop.h"
#include "shell/Helpers.h"
#include "shell/Icons.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The notes are the server's HTML: nothing they name (pictures, style sheets) is loaded, from the
// network or from this machine. The document itself would read local files the viewer declines.
class NotesDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

std::function<void()>& QuitAction() {
    static std::function<void()> quit;
    return quit;
}

const QSize kDefaultSize(416, 366);
const QSize kMinimumSize(400, 350);

// Sixtieths of a second since the system started.
long long Ticks() {
    using Tick = std::chrono::duration<long long, std::ratio<1, 60>>;
    return std::chrono::duration_cast<Tick>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

UpdateWindow::UpdateWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UpdateWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Software Update"));
    setMinimumSize(kMinimumSize);
    setMaximumSize(32000, 32000);
    resize(kDefaultSize);

    mLabel1 = new QLabel(QStringLiteral("An update is available."), this);

    mHTMLViewer1 = new QTextBrowser(this);
    mHTMLViewer1->setDocument(new NotesDocument(mHTMLViewer1));
    mHTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    mHTMLViewer1->setOpenLinks(false);
    connect(mHTMLViewer1, &QTextBrowser::anchorClicked, this, [](const QUrl& link) {
        const QString scheme = link.scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            Guard::Command([&] { Desktop::Current().OpenUrl(link); });
    });

    mProgressBar1 = new QProgressBar(this);
    mProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    mProgressBar1->setRange(0, 100);
    mProgressBar1->setValue(0);
    mProgressBar1->setTextVisible(false);
    QSizePolicy keepPlace = mProgressBar1->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    mProgressBar1->setSizePolicy(keepPlace);
    mProgressBar1->hide();

    mCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    mCancelButton->setObjectName(QStringLiteral("CancelButton"));
    mCancelButton->setAutoDefault(false);
    mDownloadbutton = new QPushButton(QStringLiteral("Download"), this);
    mDownloadbutton->setObjectName(QStringLiteral("Downloadbutton"));
    mDownloadbutton->setDefault(true);
    connect(mCancelButton, &QPushButton::clicked, this, [this] { Guard::Command([this] { CancelButton_Pressed(); }); });
    connect(mDownloadbutton, &QPushButton::clicked, this, [this] { Guard::Command([this] { Downloadbutton_Pressed(); }); });

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    bottom->addWidget(mProgressBar1, 1);
    bottom->addWidget(mCancelButton);
    bottom->addWidget(mDownloadbutton);
    QVBoxLayout* column = Updates::LayOutWithIcon(this, mLabel1);
    column->addWidget(mHTMLViewer1, 1);
    column->addLayout(bottom);

    setTabOrder(mCancelButton, mDownloadbutton);
    setTabOrder(mDownloadbutton, mHTMLViewer1);
}

UpdateWindow::~UpdateWindow() {
    DiscardDownload();
}

void UpdateWindow::SetQuitAction(std::function<void()> quit) {
    QuitAction() = std::move(quit);
}

QString UpdateWindow::PageHtml(const QString& details, bool dark) {
    QString head = QStringLiteral("<head>");
    if (dark) head += QStringLiteral("<style>body {background-color: #222;color: #CCC;}</style>");
    head += QStringLiteral("</head>");
    return QStringLiteral("<html>") + head + QStringLiteral("<body><div style=\"font-family: Helvetica, Arial\">") +
           details + QStringLiteral("</div></body></html>");
}

void UpdateWindow::SetUpdateDetails(const QString& details) {
    if (details.trimmed().isEmpty()) {
        mHTMLViewer1->hide();
        layout()->activate();
        // As short as the icon, the label and the buttons allow.
        const int height = std::max(115, layout()->minimumSize().height());
        setMinimumHeight(height);
        setMaximumHeight(height);
        resize(width(), height);
        return;
    }
    // A sheet that showed blank notes before gets its viewer and its sizes back.
    if (mHTMLViewer1->isHidden()) {
        setMinimumSize(kMinimumSize);
        setMaximumSize(32000, 32000);
        mHTMLViewer1->show();
        resize(std::max(width(), kDefaultSize.width()), std::max(height(), kDefaultSize.height()));
    }
    mHTMLViewer1->setHtml(PageHtml(Updates::ReducedNotes(details), Icons::IsDarkMode()));
}

void UpdateWindow::CancelButton_Pressed() {
    close();
}

void UpdateWindow::reject() {
    CancelButton_Pressed();
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    DiscardDownload();
    event->accept();
}

void UpdateWindow::Downloadbutton_Pressed() {
    if (Downloading()) return;
    const std::optional<QString> address = Updates::UpdateFileURL();
    if (address && address->isEmpty()) {
        close();
        return;
    }
    const std::optional<QString> sha256 = Updates::UpdateFileSHA256();
    if (!address || !sha256) {
        URLConnection1_Error(QStringLiteral("The update server gave a \"%1\" that is not text.")
                                 .arg(QLatin1String(address ? "sha256" : "url")));
        return;
    }
    const QUrl url(*address, QUrl::StrictMode);
    if (!Updates::IsAllowedAddress(url)) {
        URLConnection1_Error(QStringLiteral("The update address %1 is not an https address.")
                                 .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
        return;
    }
    QString folder;
    try {
        folder = Core::PrivateTempDir();
    } catch (const IOException& e) {
        URLConnection1_Error(e.Message());
        return;
    }
    const QString path = folder + QStringLiteral("/cvt%1.dmg").arg(Ticks());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        URLConnection1_Error(file->errorString());
        return;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    mFile = std::move(file);
    mDownloadedFile = path;
    mExpectedSha256 = sha256->trimmed().toLower();
    mHash.reset();
    mWriteError.clear();

    mReply = Updates::Get(url);
    // A download that cannot be taken ends as failed, with the reason.
    const auto fail = [this](const QString& why) { URLConnection1_Error(why); };
    connect(mReply, &QNetworkReply::readyRead, this, [this, fail] { Guard::Reply([this] { OnReadyRead(); }, fail); });
    connect(mReply, &QNetworkReply::finished, this, [this, fail] { Guard::Reply([this] { OnFinished(); }, fail); });
    mDownloadbutton->setEnabled(false);
}

void UpdateWindow::URLConnection1_ReceivingProgressed(qint64 received, qint64 total) {
    if (mProgressBar1->isHidden()) mProgressBar1->show();
    if (total <= 0) return;
    const int percent = int(std::min(100.0, double(received) / double(total) * 100.0));
    if (percent > mProgressBar1->value()) mProgressBar1->setValue(percent);
}

void UpdateWindow::OnReadyRead() {
    if (!mReply || !mFile || !mReply->isOpen()) return;
    const QByteArray chunk = mReply->readAll();
    if (!mWriteError.isEmpty() || chunk.isEmpty()) return;
    mHash.addData(chunk);
    if (mFile->write(chunk) != chunk.size()) {
        mWriteError = mFile->errorString();
        mReply->abort();
        return;
    }
    // Every piece that arrives moves the bar (the client's own progress signal skips the first ones).
    const QVariant total = mReply->header(QNetworkRequest::ContentLengthHeader);
    URLConnection1_ReceivingProgressed(mFile->pos(), total.isValid() ? total.toLongLong() : -1);
}

void UpdateWindow::OnFinished() {
    OnReadyRead();
    QNetworkReply* reply = mReply;
    mReply = nullptr;
    if (!reply) return;
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!mWriteError.isEmpty()) {
        URLConnection1_Error(QStringLiteral("The update file could not be written: %1").arg(mWriteError));
    } else if (Updates::RedirectRefused(reply)) {
        URLConnection1_Error(QStringLiteral("The update server sent the download to another address; it was not followed."));
    } else if (!status.isValid()) {
        URLConnection1_Error(reply->errorString());
    } else if (status.toInt() < 200 || status.toInt() > 299) {
        URLConnection1_FileReceived();
    } else if (reply->error() != QNetworkReply::NoError) {
        // A 2xx reply whose body broke off, shorter than its Content-Length.
        URLConnection1_Error(reply->errorString());
    } else if (!mFile || mFile->pos() == 0) {
        // No disk image is empty: the server answered without the file.
        URLConnection1_Error(QStringLiteral("The update server sent an empty file."));
    } else {
        HandOver();
    }
}

void UpdateWindow::URLConnection1_FileReceived() {
    DiscardDownload();
    QPointer<UpdateWindow> self(this);
    Helpers::MsgBoxPlus(nullptr, QStringLiteral("The update file could not be downloaded."), QString(),
                        QStringLiteral("OK"));
    if (self) close();
}

void UpdateWindow::URLConnection1_Error(const QString& message) {
    DiscardDownload();
    QPointer<UpdateWindow> self(this);
    Helpers::MsgBoxPlus(this, QStringLiteral("An error occurred while downloading the update."), message,
                        QStringLiteral("OK"));
    if (self) close();
}

void UpdateWindow::HandOver() {
    mFile->close();
    const bool written = mFile->error() == QFileDevice::NoError;
    const QString writeError = mFile->errorString();
    mFile.reset();
    if (!written) {
        URLConnection1_Error(QStringLiteral("The update file could not be written: %1").arg(writeError));
        return;
    }
    if (!mExpectedSha256.isEmpty() && QString::fromLatin1(mHash.result().toHex()) != mExpectedSha256) {
        URLConnection1_Error(QStringLiteral("The downloaded file does not match the checksum that the update server gave for it."));
        return;
    }
    mHandedOver = true;
    if (!Desktop::Current().OpenFile(mDownloadedFile)) {
        QPointer<UpdateWindow> self(this);
        Helpers::MsgBoxPlus(this, QStringLiteral("The update file could not be opened."),
                            QStringLiteral("It was downloaded to %1.").arg(mDownloadedFile), QStringLiteral("OK"));
        if (self) close();
        return;
    }
    close();
    if (QuitAction())
        QuitAction()();
    else
        QCoreApplication::quit();
}

void UpdateWindow::DiscardDownload() {
    if (QNetworkReply* reply = mReply) {
        mReply = nullptr;
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    if (mFile) {
        mFile->close();
        mFile.reset();
    }
    if (!mHandedOver && !mDownloadedFile.isEmpty()) QFile::remove(mDownloadedFile);
}
