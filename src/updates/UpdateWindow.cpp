/*
 * Shows the notes of an available update, downloads its file and gives it to the desktop to open.
 * The Download button checks the feed's values, opens a private file and starts the request; the
 * reply's signals then check the headers and write, hash and count the chunks until OnFinished
 * picks one outcome. Failures go through DiscardDownload, which drops the reply and the partial
 * file, before a message is shown and the sheet closes. A complete file goes to HandOver, and
 * mHandedOver then keeps it from being deleted. The sheet deletes itself on closing, so code that
 * outlasts a message or callback holds it by QPointer.
 */
#include "updates/UpdateWindow.h"

#include "updates/IconLayout.h"
#include "updates/ReleaseNotes.h"
#include "updates/UpdateTransfer.h"
#include "updates/Updates.h"

#include "core/Exceptions.h"
#include "core/Network.h"
#include "core/Paths.h"
#include "shell/Guard.h"
#include "shell/Desktop.h"
#include "shell/Helpers.h"
#include "shell/Icons.h"
#include "shell/Logging.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <chrono>
#include <cstring>

namespace {

// The notes are the server's HTML: nothing they name (pictures, style sheets) is loaded, from the
// network or from this machine. The document itself would read local files the viewer declines.
class NotesDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Returns a reference so that SetQuitAction can assign through it. The local static is built on
// first use, whatever the order in which other statics start.
std::function<void()>& QuitAction() {
    static std::function<void()> quit;
    return quit;
}

// No disk image of the application comes near this; a server that sends more is not sending one.
constexpr qint64 kMaxDownloadBytes = 2LL * 1024 * 1024 * 1024;
// Zero or less means no override, and MaxDownloadBytes() falls back to the constant above.
qint64 gMaxDownloadBytes = 0;

const QString kNotOpened = QStringLiteral("The update file could not be opened.");

void Quit() {
    if (QuitAction())
        QuitAction()();
    else
        QCoreApplication::quit();
}

const QSize kDefaultSize(416, 366);
const QSize kMinimumSize(400, 350);

// Sixtieths of a second since the system started.
long long Ticks() {
    using Tick = std::chrono::duration<long long, std::ratio<1, 60>>;
    // The cast cuts fractions off: 2.51 seconds give 150. Two calls within the same sixtieth
    // return the same number, so a file name made from it is not certain to be new.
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
    // setDocument() does not take ownership; the viewer frees the document because it is its
    // parent.
    mHTMLViewer1->setDocument(new NotesDocument(mHTMLViewer1));
    mHTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    // Otherwise the browser would follow a clicked link itself and replace the notes; now a click
    // only arrives as anchorClicked.
    mHTMLViewer1->setOpenLinks(false);
    connect(mHTMLViewer1, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (Updates::IsWebLink(link))
            Guard::Command([&] {
                Desktop::Current().OpenUrl(
                    link, Desktop::TellFailure(QStringLiteral("The link could not be opened."), link.toString(), this));
            });
    });

    mProgressBar1 = new QProgressBar(this);
    mProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    mProgressBar1->setRange(0, 100);
    mProgressBar1->setValue(0);
    mProgressBar1->setTextVisible(false);
    QSizePolicy keepPlace = mProgressBar1->sizePolicy();
    // The hidden bar keeps its room in the bottom row, so nothing there shifts when the download
    // starts and shows it.
    keepPlace.setRetainSizeWhenHidden(true);
    mProgressBar1->setSizePolicy(keepPlace);
    mProgressBar1->hide();

    mCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    mCancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Without this, Return would press Cancel while it has the focus, instead of the default
    // Download button.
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

// A sheet destroyed without being closed, for instance along with its parent, gets no closeEvent.
// After a normal close this second call finds the reply and file pointers already cleared.
UpdateWindow::~UpdateWindow() {
    DiscardDownload();
}

void UpdateWindow::SetQuitAction(std::function<void()> quit) {
    QuitAction() = std::move(quit);
}

qint64 UpdateWindow::MaxDownloadBytes() {
    return gMaxDownloadBytes > 0 ? gMaxDownloadBytes : kMaxDownloadBytes;
}

void UpdateWindow::SetMaxDownloadBytes(qint64 bytes) {
    gMaxDownloadBytes = bytes;
}

// The details go into the markup unescaped, so they must already be reduced, as SetUpdateDetails
// does with ReducedNotes.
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
        // The viewer has to be hidden and the layout recomputed first, or the minimum height read
        // next could still count the viewer.
        layout()->activate();
        // As short as the icon, the label and the buttons allow.
        const int height = std::max(115, layout()->minimumSize().height());
        // Equal minimum and maximum fix the height while the width stays free. A layout needing 98
        // pixels gives 115, one needing 130 gives 130.
        setMinimumHeight(height);
        setMaximumHeight(height);
        resize(width(), height);
        return;
    }
    // A sheet that showed blank notes before gets its viewer and its sizes back.
    if (mHTMLViewer1->isHidden()) {
        // The limits are widened before resize(), which would otherwise be held to the fixed
        // height set for blank notes. The test above uses isHidden() because isVisible() is also
        // false for a viewer whose sheet has not been shown yet.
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
    // A second press must not replace mFile and mDownloadedFile while a download is running or its
    // file is being opened.
    if (Downloading() || mHandedOver) return;
    const std::optional<QString> address = Updates::UpdateFileURL();
    // An address that is present but empty closes the sheet without a message; a missing optional
    // is reported below as a value that is not text.
    if (address && address->isEmpty()) {
        close();
        return;
    }
    const std::optional<QString> sha256 = Updates::UpdateFileSHA256();
    // Set before the checks because URLConnection1_Error names the server from it, and uses the
    // feed's address when it has no host. Strict parsing leaves a malformed address invalid
    // instead of repairing it.
    mAddress = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    if (!address || !sha256) {
        URLConnection1_Error(QStringLiteral("the update feed gave a \"%1\" that is not text")
                                 .arg(QLatin1String(address ? "sha256" : "url")));
        return;
    }
    if (!Updates::IsAllowedAddress(mAddress)) {
        URLConnection1_Error(QStringLiteral("the update file's address %1 is not an https address")
                                 .arg(mAddress.toDisplayString(QUrl::RemoveUserInfo)));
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
    // Written straight through (no buffer), so a failed write is seen, with its reason, as it happens.
    auto file = std::make_unique<QFile>(path);
    // NewOnly makes the open fail when the name is already taken, so an existing file is never
    // overwritten.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        URLConnection1_Error(QStringLiteral("the update file %1 could not be made: %2").arg(path, file->errorString()));
        return;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The members are set only after the open succeeded. DiscardDownload removes whatever
    // mDownloadedFile names, so a file that merely stood in the way must not be recorded there.
    mFile = std::move(file);
    mDownloadedFile = path;
    mWritten = 0;
    // Lower case matches what toHex() produces in HandOver: a feed value of " AB12 " is compared
    // as "ab12".
    mExpectedSha256 = sha256->trimmed().toLower();
    mHash.reset();
    mRefusal.clear();

    // The file, count, hash and refusal are all reset by now, since the handlers connected below
    // rely on them.
    mReply = Updates::Get(mAddress);
    // A download that cannot be taken ends as failed, with the reason.
    const auto fail = [this](const QString& why) { URLConnection1_Error(why); };
    connect(mReply, &QNetworkReply::metaDataChanged, this, [this, fail] { Guard::Reply([this] { CheckHeaders(); }, fail); });
    connect(mReply, &QNetworkReply::readyRead, this, [this, fail] { Guard::Reply([this] { OnReadyRead(); }, fail); });
    connect(mReply, &QNetworkReply::finished, this, [this, fail] { Guard::Reply([this] { OnFinished(); }, fail); });
    mDownloadbutton->setEnabled(false);
}

// With an unknown total the bar is shown but stays at 0. Otherwise it only moves forward: 50 of
// 200 bytes give 25, and a body that outgrows its announced length stops at 100.
void UpdateWindow::URLConnection1_ReceivingProgressed(qint64 received, qint64 total) {
    if (mProgressBar1->isHidden()) mProgressBar1->show();
    if (total <= 0) return;
    const int percent = int(std::min(100.0, double(received) / double(total) * 100.0));
    if (percent > mProgressBar1->value()) mProgressBar1->setValue(percent);
}

namespace {

QString Cap() {
    return QLocale::system().formattedDataSize(UpdateWindow::MaxDownloadBytes());
}

// Why a reply whose headers are in is not taken as the update file ("" when nothing says so): a
// captive portal or a server's error page answers 200 with a web page, and no disk image is larger
// than the cap.
QString HeaderRefusal(const QNetworkReply& reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other statuses are left to OnFinished, which has its own message for them. A reply without a
    // status reads as 0 and also passes through here.
    if (status < 200 || status > 299) return {};
    const QString type =
        reply.header(QNetworkRequest::ContentTypeHeader).toString().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    // Parameters and case are gone by now: "Text/HTML; charset=utf-8" compares as "text/html".
    if (type == QLatin1String("text/html")) return QStringLiteral("it sent a web page (text/html) instead of the update file");
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    // A length equal to the cap is accepted. This sees only what the server announces; OnReadyRead
    // counts what really arrives.
    if (length.isValid() && length.toLongLong() > UpdateWindow::MaxDownloadBytes())
        return QStringLiteral("it announced %1 bytes, more than the %2 an update may have").arg(length.toLongLong()).arg(Cap());
    return {};
}

}  // namespace

// Runs when headers arrive and again before each read. The first refusal stands, so a later call
// cannot replace its reason.
void UpdateWindow::CheckHeaders() {
    if (!mReply || !mRefusal.isEmpty()) return;
    if (const QString why = HeaderRefusal(*mReply); !why.isEmpty()) Refuse(why);
}

void UpdateWindow::Refuse(const QString& why) {
    // Stored before the abort, so that OnFinished finds the reason whenever the abort brings it
    // about, and OnReadyRead takes no more data.
    mRefusal = why;
    Core::Abort(mReply);
}

void UpdateWindow::OnReadyRead() {
    // A discarded download has neither reply nor file, and an aborted reply is closed and can no
    // longer be read.
    if (!mReply || !mFile || !mReply->isOpen()) return;
    CheckHeaders();
    if (!mRefusal.isEmpty()) return;
    const QByteArray chunk = mReply->readAll();
    if (chunk.isEmpty()) return;
    // Tested before writing, so the file never grows past the cap: with a cap of 100 and 90
    // written, a chunk of 10 is taken and one of 11 refused.
    if (mWritten + chunk.size() > MaxDownloadBytes()) {
        Refuse(QStringLiteral("it sent more than the %1 an update may have").arg(Cap()));
        return;
    }
    // Hashing the chunks in the order they are written gives the checksum without reading the file
    // again.
    mHash.addData(chunk);
    // A nonzero result is the system's error number, turned into text for the message. mWritten
    // grows only after the whole chunk is written.
    if (const int error = Core::WriteAll(mFile->handle(), chunk)) {
        Refuse(QStringLiteral("the update file %1 could not be written: %2")
                   .arg(mDownloadedFile, QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    mWritten += chunk.size();
    // Every piece that arrives moves the bar (the client's own progress signal skips the first ones).
    const QVariant total = mReply->header(QNetworkRequest::ContentLengthHeader);
    URLConnection1_ReceivingProgressed(mWritten, total.isValid() ? total.toLongLong() : -1);
}

void UpdateWindow::OnFinished() {
    // Takes what is still buffered. This must come before mReply is cleared, because OnReadyRead
    // does nothing without it.
    OnReadyRead();
    QNetworkReply* reply = mReply;
    mReply = nullptr;
    if (!reply) return;
    // The reply is still emitting its signal here, so it may only be deleted later, from the event
    // loop.
    reply->deleteLater();

    if (mRefusal.isEmpty()) mRefusal = HeaderRefusal(*reply);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The order of these tests matters. Aborting leaves an error on the reply too, so a refusal
    // and a refused redirect come first, or their reason would be lost. The status comes before
    // the error because Qt also reports a 404 as an error; the error test is thus left with 2xx
    // replies only.
    if (!mRefusal.isEmpty()) {
        URLConnection1_Error(mRefusal);
    } else if (Updates::RedirectRefused(reply)) {
        URLConnection1_Error(QStringLiteral("it sent the download to another address, which was not followed"));
    } else if (!status.isValid()) {
        URLConnection1_Error(Updates::TransferFailure(reply));
    } else if (status.toInt() < 200 || status.toInt() > 299) {
        URLConnection1_FileReceived();
    } else if (reply->error() != QNetworkReply::NoError) {
        // A 2xx reply whose body broke off, shorter than its Content-Length.
        URLConnection1_Error(Updates::TransferFailure(reply));
    } else if (mWritten == 0) {
        // No disk image is empty: the server answered without the file.
        URLConnection1_Error(QStringLiteral("it sent an empty file"));
    } else {
        HandOver();
    }
}

// Despite its name, this ends a download that the server answered with a status outside 200 to
// 299. Whatever body was written is deleted before the message appears.
void UpdateWindow::URLConnection1_FileReceived() {
    DiscardDownload();
    QPointer<UpdateWindow> self(this);
    Helpers::MsgBoxPlus(nullptr, QStringLiteral("The update file could not be downloaded."),
                        QStringLiteral("The update server %1 did not give it.").arg(Updates::ServerName(mAddress)),
                        QStringLiteral("OK"));
    // The sheet may have been destroyed while the message was up.
    if (self) close();
}

// The common end of a failed download, also used before one has started. Cleaning up first means
// that no reply can deliver more data while the message is up; the log line is written before the
// message too.
void UpdateWindow::URLConnection1_Error(const QString& reason) {
    DiscardDownload();
    // Before there is an address to download from, the fault is the feed's.
    const QUrl server = mAddress.host().isEmpty() ? Updates::UpdateBaseURL() : mAddress;
    const QString message = QStringLiteral("An error occurred while downloading the update.");
    const QString explanation =
        Updates::Failed(QStringLiteral("The download from the update server %1").arg(Updates::ServerName(server)), reason);
    Logging::WriteLine(message + QLatin1Char(' ') + explanation);
    QPointer<UpdateWindow> self(this);
    Helpers::MsgBoxPlus(this, message, explanation, QStringLiteral("OK"));
    if (self) close();
}

void UpdateWindow::HandOver() {
    mFile->close();
    // The chunks were written through the raw handle, so QFile knows nothing of those errors,
    // which OnReadyRead has dealt with. What can show here is a failure of the close itself. Both
    // values are read before reset() destroys the file object.
    const bool written = mFile->error() == QFileDevice::NoError;
    const QString writeError = mFile->errorString();
    mFile.reset();
    if (!written) {
        URLConnection1_Error(QStringLiteral("the update file %1 could not be written: %2").arg(mDownloadedFile, writeError));
        return;
    }
    if (!mExpectedSha256.isEmpty() && QString::fromLatin1(mHash.result().toHex()) != mExpectedSha256) {
        // mHandedOver is still false, so the file that failed the comparison is deleted on this
        // path.
        URLConnection1_Error(QStringLiteral("the downloaded file does not match the checksum that the update feed gave for it"));
        return;
    }
    // From here the file is the user's: it stays, however the sheet ends.
    mHandedOver = true;
    mLabel1->setText(QStringLiteral("Opening the update\u2026"));
    const QPointer<UpdateWindow> self(this);
    // The callback can run after the sheet and its members are gone, so it holds its own copy of
    // the path.
    const QString file = mDownloadedFile;
    // The application quits only once the desktop has opened the file, and only for a sheet that is
    // still waiting for it (one closed meanwhile keeps the application running).
    Desktop::Current().OpenFile(file, [self, file](const QString& failure) {
        if (failure.isEmpty()) {
            if (!self) return;
            // Nothing after this touches the sheet, as Quit() is a free function.
            self->close();
            Quit();
            return;
        }
        Desktop::LogFailure(kNotOpened, file, failure);
        Desktop::Current().RevealFile(file, Desktop::TellFailure(QStringLiteral("The downloaded update could not be shown."),
                                                                 file, Desktop::Teller()));
        // Shown even when the sheet is already gone, since the user still needs to learn where the
        // file lies; self is then null.
        Helpers::MsgBoxPlus(self, kNotOpened, QStringLiteral("It was downloaded to %1.\n\n%2").arg(file, failure),
                            QStringLiteral("OK"));
        if (self) self->close();
    });
}

// May be called repeatedly, as closing and then destroying the sheet does: the pointers are
// cleared, and removing a file that no longer exists merely fails.
void UpdateWindow::DiscardDownload() {
    if (QNetworkReply* reply = mReply) {
        mReply = nullptr;
        // Disconnected before the abort, whose finished signal would otherwise reach OnFinished
        // and report a cancelled download as failed.
        QObject::disconnect(reply, nullptr, this, nullptr);
        Core::Abort(reply);
        reply->deleteLater();
    }
    if (mFile) {
        mFile->close();
        mFile.reset();
    }
    if (!mHandedOver && !mDownloadedFile.isEmpty()) QFile::remove(mDownloadedFile);
}
