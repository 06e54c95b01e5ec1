// The main window's controls and the layout pass that places them.

#include "mainwindow/MainWindow.h"

#include "mainwindow/ProfileListDelegate.h"
#include "mainwindow/ProfileListModel.h"
#include "mainwindow/RelatedItemsDelegate.h"
#include "mainwindow/RelatedItemsModel.h"
#include "model/Certificate.h"
#include "model/KeychainCertificate.h"
#include "platform/DesktopUIControls.h"
#include "platform/ListboxExtensions.h"
#include "platform/NSRectExtensions.h"
#include "platform/PaneSplitter.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Helpers.h"
#include "shell/Guard.h"
#include "service/APILogin.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
const QString kMoreInfo =
    QStringLiteral("For more information, enter your Apple Store Connect API Credentials in Preferences...");

// Both callers run this before they set a model, so enabling sorting here has no rows to order
// yet; each caller picks its sort column after setModel. Uniform row heights let the view measure
// one row and reuse the result, which holds only while a delegate gives every row the same height.
void ListboxLook(QTreeView* list) {
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setFrameShape(QFrame::StyledPanel);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setSortingEnabled(true);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSectionsClickable(true);
}

}  // namespace

void MainWindow::CreateControls() {
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("MainWindowContent"));
    mContent->setMinimumSize(kMinWidth, kMinHeight);
    setCentralWidget(mContent);

    // The model and the delegate below get a callback instead of a copy of the state, so each call
    // asks the window afresh through ProfileListState().
    mProfileModel = new ProfileListModel([this] { return ProfileListState(); }, this);
    mProfileList = new QTreeView(mContent);
    mProfileList->setObjectName(QStringLiteral("ProfileList"));
    mProfileList->setAccessibleName(QStringLiteral("Profiles"));
    ListboxLook(mProfileList);
    mProfileList->setModel(mProfileModel);
    // A view does not take ownership of its delegate, so the list is passed as the parent that
    // will delete it.
    mProfileList->setItemDelegate(new ProfileListDelegate([this] { return ProfileListState(); }, mProfileList));
    mProfileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mProfileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Entries in the widths text are matched to columns by position, so the columns stay in their
    // fixed order.
    mProfileList->header()->setSectionsMovable(false);
    mProfileList->header()->setSectionResizeMode(QHeaderView::Interactive);
    mProfileList->setGeometry(20, 232, 760, 348);
    // One entry per column, in column order, with the two style constants filling %1 and %2.
    // SetFittedColumnWidths later overwrites the OS, Team and TTL entries of this text by index,
    // so a column added or moved here must also move in ProfileListStyle.
    ListboxExtensions::SetColumnWidths(mProfileList, QStringLiteral("*,*,150,%1,*,%2,50,50,25")
                                                         .arg(ProfileListStyle::kOSColumnWidth)
                                                         .arg(ProfileListStyle::kTTLColumnWidth));
    // Installed after the widths' own keeper, so they run first: the Team column is sized for the new
    // width, or for the width the user has just dragged, before the others share what it leaves.
    mProfileList->viewport()->installEventFilter(this);
    mProfileList->header()->viewport()->installEventFilter(this);
    mProfileList->sortByColumn(ProfileListStyle::Name, Qt::AscendingOrder);
    // The selection model is replaced by setModel, so this connection has to come after it or it
    // would listen to an object the view no longer uses.
    connect(mProfileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Guard::Command([this] { ProfileList_SelectionChanged(); }); });

    // The three models come before their lists because CreateRelatedList reads the accessible name
    // from the model's first column header.
    mIdentifierModel = new RelatedItemsModel(RelatedListStyle::Kind::Identifiers,
                                             QStringLiteral("Application Identifiers"), this);
    mCertModel = new RelatedItemsModel(RelatedListStyle::Kind::Certificates, QStringLiteral("Certificates"), this);
    mDeviceModel = new RelatedItemsModel(RelatedListStyle::Kind::Devices, QStringLiteral("Devices"), this);
    // Starting positions for an 800 point wide window: 20 + 220 ends the certificates at 240, 12
    // points are left for a bar, identifiers run from 252 to 548, and devices from 560 to 780.
    // AdjustControls replaces them on the first resize of the content.
    mIdentifierList = CreateRelatedList(QStringLiteral("IdentifierList"), mIdentifierModel, QRect(252, 20, 296, 200));
    mCertList = CreateRelatedList(QStringLiteral("CertList"), mCertModel, QRect(20, 20, 220, 200));
    mDeviceList = CreateRelatedList(QStringLiteral("DeviceList"), mDeviceModel, QRect(560, 20, 220, 200));
    mCertModel->SetToolTipFunction([](const RelatedItemsModel::Row& row) {
        // The pointer form of any_cast gives null instead of throwing when the row's tag is empty
        // or holds another type. The tests then run from left to right, so a certificate with no
        // online counterpart yields an empty tool tip.
        const auto* cert = std::any_cast<std::shared_ptr<Apple::Keychain::Certificate>>(&row.tag);
        return cert && *cert && (*cert)->OnlineCert() ? (*cert)->OnlineCert()->HelpTag() : QString();
    });

    mMoreInfoLabel = new QLabel(kMoreInfo, mContent);
    mMoreInfoLabel->setObjectName(QStringLiteral("MoreInfoLabel"));
    mMoreInfoLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    // It may show the keyring's own words: never read as markup.
    mMoreInfoLabel->setTextFormat(Qt::PlainText);
    // A reason given by the system can be longer than the window is wide.
    mMoreInfoLabel->setWordWrap(true);
    // Ends at y = -52, wholly above the visible area, until AdjustControls decides where the label
    // belongs.
    mMoreInfoLabel->setGeometry(20, -72, 760, 20);

    const auto splitter = [this](const QString& name, const QRect& geometry) {
        auto* bar = new PaneSplitter(mContent);
        bar->setObjectName(name);
        bar->setGeometry(geometry);
        // The bars move the lists only once their handlers register them; until then a drag would
        // move a bar alone, so they take no input.
        bar->setEnabled(false);
        return bar;
    };
    // The names follow the direction of movement, not the shape: this bar is 760 wide and 12 high
    // and lies between the upper lists and the profile list, while the two horizontal ones are 12
    // wide and stand between the upper lists.
    mVerticalSplitter = splitter(QStringLiteral("VerticalSplitter"), QRect(20, 219, 760, 12));
    mHorizontalSplitterLeft = splitter(QStringLiteral("HorizontalSplitterLeft"), QRect(240, 20, 12, 200));
    mHorizontalSplitterRight = splitter(QStringLiteral("HorizontalSplitterRight"), QRect(548, 20, 12, 200));

    // Tab goes from identifiers to devices, certificates and then profiles, which differs from the
    // left to right order on screen.
    setTabOrder(mIdentifierList, mDeviceList);
    setTabOrder(mDeviceList, mCertList);
    setTabOrder(mCertList, mProfileList);

    // Installed last, because a resize of the content runs AdjustControls, which uses every
    // control made above without checking for null.
    mContent->installEventFilter(this);
    resize(kMinWidth, kMinHeight);
    // Only the position is taken from this rectangle; the size set by resize stays. With no
    // primary screen the window is left where the platform puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), sizeHint().expandedTo(minimumSizeHint()));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Builds one of the three upper lists. The model must be set before the sort, and the viewport
// filter lets eventFilter widen the last column whenever the list changes size.
RelatedItemsListbox* MainWindow::CreateRelatedList(const QString& name, RelatedItemsModel* model, const QRect& geometry) {
    auto* list = new RelatedItemsListbox(mContent);
    list->setObjectName(name);
    list->setAccessibleName(model->headerData(0, Qt::Horizontal).toString());
    ListboxLook(list);
    list->setModel(model);
    // The selected profile is read at each call, so a new selection needs no new delegate. The raw
    // pointer is null while no profile is held.
    list->setItemDelegate(new RelatedItemsDelegate([this] { return mSelectedProfile.get(); }, list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Users cannot drag these columns; ApplyRelatedColumnWidths sets every section itself. Qt's
    // own stretching of the last section is off so that it does not compete with the width
    // computed there.
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->header()->setStretchLastSection(false);
    list->setGeometry(geometry);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->viewport()->installEventFilter(this);
    return list;
}

// Watches without consuming: each event still goes on to the base class. A content resize leads to
// AdjustControls, whose setGeometry calls resize the list viewports and so bring further events
// through the other branches, which refit the columns. The null checks cover events that arrive
// while CreateControls is still assigning the members.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == mContent) {
            Guard::Unexpected([this] { AdjustControls(); });
        } else if (mProfileList && watched == mProfileList->viewport()) {
            Guard::Unexpected([this] { SetFittedColumnWidths(); });
        } else {
            for (RelatedItemsListbox* list : {mCertList, mIdentifierList, mDeviceList})
                if (list && watched == list->viewport()) ApplyRelatedColumnWidths(list);
        }
    } else if (event->type() == QEvent::MouseButtonRelease && mProfileList && watched == mProfileList->header()->viewport()) {
        // The end of a possible column drag in the header. The dragged column keeps its width and
        // the remaining ones are fitted around it.
        Guard::Unexpected([this] { SetFittedColumnWidths(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// Places everything in two steps: first equal shares computed from the content's size, then
// corrections that depend on whether credentials exist. Without them only the label and the
// profile list remain visible; with them the upper lists and bars are shown and the user's
// splitter positions are applied on top.
void MainWindow::AdjustControls() {
    // Must come first, since the label's height is measured below from the text set here.
    UpdateMoreInfoLabel();
    const bool credentials = Apple::APILogin::Count() >= 1;
    const int W = mContent->width();
    const int H = mContent->height();
    // Margins of 20 on both sides plus gaps of 12 are taken off before dividing. At 800 by 600, h
    // is (600 - 52) / 2 = 274 and w is (800 - 64) / 3 = 245.33, which the casts cut to 245.
    const double h = (H - 40 - 12) / 2.0;
    const double w = (W - 40 - 24) / 3.0;

    mCertList->setGeometry(20, 20, int(w), int(h));
    mIdentifierList->setGeometry(DesktopUIControls::Right(mCertList) + 12, 20, int(w), int(h));
    mDeviceList->setGeometry(DesktopUIControls::Right(mIdentifierList) + 12, 20, int(w), int(h));
    // The edges the pass leaves alone keep 20 points from the window's left and right edges.
    mProfileList->setGeometry(20, int(20 + h + 12), W - 40, int(h));
    // Each bar fills exactly the gap between its neighbours. With h = 274 the upper lists end at
    // 294 and the profile list starts at 306, which leaves a bar 12 high.
    const int barTop = mCertList->y() + mCertList->height();
    mVerticalSplitter->setGeometry(20, barTop, W - 40, mProfileList->y() - barTop);
    const int leftBar = mCertList->x() + mCertList->width();
    mHorizontalSplitterLeft->setGeometry(leftBar, mHorizontalSplitterLeft->y(), mIdentifierList->x() - leftBar,
                                         mCertList->height());
    const int rightBar = mIdentifierList->x() + mIdentifierList->width();
    mHorizontalSplitterRight->setGeometry(rightBar, mHorizontalSplitterRight->y(), mDeviceList->x() - rightBar,
                                          mCertList->height());
    // One line high, or as many lines as its text takes at this width.
    mMoreInfoLabel->setGeometry(mMoreInfoLabel->x(), mMoreInfoLabel->y(), W - 40,
                                std::max(20, mMoreInfoLabel->heightForWidth(W - 40)));

    if (!credentials) {
        mMoreInfoLabel->move(20, 20);
        for (QWidget* list : {static_cast<QWidget*>(mIdentifierList), static_cast<QWidget*>(mDeviceList),
                              static_cast<QWidget*>(mCertList)})
            list->setVisible(false);
        // Relies on the label height set above. A one-line label gives 20 + 20 + 12 = 52, so at a
        // height of 600 the profile list gets 528 and still ends 20 points above the bottom; a
        // wrapped reason pushes it further down.
        const int top = mMoreInfoLabel->y() + mMoreInfoLabel->height() + 12;
        mProfileList->setGeometry(mProfileList->x(), top, mProfileList->width(), H - 20 - top);
        for (PaneSplitter* bar : {mVerticalSplitter, mHorizontalSplitterLeft, mHorizontalSplitterRight})
            bar->setVisible(false);
    } else {
        for (QWidget* list : {static_cast<QWidget*>(mIdentifierList), static_cast<QWidget*>(mDeviceList),
                              static_cast<QWidget*>(mCertList)})
            list->setVisible(true);
        mMoreInfoLabel->move(mMoreInfoLabel->x(), -50);
        for (PaneSplitter* bar : {mVerticalSplitter, mHorizontalSplitterLeft, mHorizontalSplitterRight})
            bar->setVisible(true);
        // Where the user left the bars, rather than the equal shares above.
        ApplySplitterPositions();
    }
    UpdateShadows();
    CheckAPIAccess();
}

// Recomputes the OS, Team and TTL widths from their wanted sizes and writes them back into the
// list's widths text. The entries for Name and AppID are left untouched.
void MainWindow::SetFittedColumnWidths() {
    using namespace ProfileListStyle;
    const QHeaderView* header = mProfileList->header();
    // A column the user has dragged keeps that width and counts with the others.
    std::vector<int> fitted;
    // Runs parallel to fitted: wanted[i] belongs to column fitted[i], and the results are read
    // back by the same index.
    std::vector<double> wanted;
    for (const auto& [column, width] :
         {std::pair{int(OS), mOSColumnWanted}, std::pair{int(Team), mTeamColumnWanted}, std::pair{int(TTL), mTTLColumnWanted}}) {
        if (ListboxExtensions::UserColumnWidth(mProfileList, column)) continue;
        fitted.push_back(column);
        wanted.push_back(width);
    }
    // Sums the current widths of all columns that are neither Name, AppID nor being fitted. If the
    // user has dragged TTL, for example, it is absent from fitted and its section size is counted
    // here.
    int others = 0;
    for (int column = 0; column < header->count(); ++column)
        if (column != Name && column != AppID && std::find(fitted.cbegin(), fitted.cend(), column) == fitted.cend())
            others += header->sectionSize(column);
    const std::vector<double> widths =
        FittedColumnWidths(mProfileList->width(), mProfileList->viewport()->width(), wanted, others,
                           ListboxExtensions::UserColumnWidth(mProfileList, Name),
                           ListboxExtensions::UserColumnWidth(mProfileList, AppID));
    // One pass over the widths text: the starred columns share what the last of them leaves.
    QStringList entries = ListboxExtensions::ColumnWidths(mProfileList).split(QLatin1Char(','));
    // QString::number always writes a point as the decimal mark, whatever the user's locale, so a
    // fractional width cannot add a comma and shift the entries after it. The 'f' format also
    // rules out exponents.
    for (size_t i = 0; i < fitted.size(); ++i)
        if (fitted[i] < entries.size()) entries[fitted[i]] = QString::number(widths[i], 'f', QLocale::FloatingPointShortest);
    ListboxExtensions::SetColumnWidths(mProfileList, entries.join(QLatin1Char(',')));
}

// Runs on every layout pass, so AddShadow is called again and again for the same lists and has to
// cope with that.
void MainWindow::UpdateShadows() {
    Apple::NSRectExtensions::AddShadow(mProfileList);
    if (Apple::APILogin::Count() > 0) {
        Apple::NSRectExtensions::AddShadow(mCertList);
        Apple::NSRectExtensions::AddShadow(mIdentifierList);
        Apple::NSRectExtensions::AddShadow(mDeviceList);
    }
}

// Matches the upper lists to the presence of credentials: without any, their rows are dropped and
// they are disabled. Gaining credentials only enables them again; filling them is left to other
// code. Visibility is decided in AdjustControls.
void MainWindow::CheckAPIAccess() {
    const bool credentials = Apple::APILogin::Count() != 0;
    if (!credentials) {
        mDeviceModel->Clear();
        mIdentifierModel->Clear();
        mCertModel->Clear();
    }
    mDeviceList->setEnabled(credentials);
    mIdentifierList->setEnabled(credentials);
    mCertList->setEnabled(credentials);
}

// Sets only text and tool tip. The new text may wrap to a different number of lines, so the label
// has to be measured again afterwards, as AdjustControls does.
void MainWindow::UpdateMoreInfoLabel() {
    // Stored credentials that could not be read are no invitation to enter them a second time.
    const QString unread = Apple::APILogin::UnreadReason();
    if (unread.isEmpty()) {
        mMoreInfoLabel->setText(kMoreInfo);
        // Clears the tool tip of an earlier read failure, which would otherwise outlive its
        // message.
        mMoreInfoLabel->setToolTip(QString());
        return;
    }
    const QString text = QStringLiteral("Your stored Apple Store Connect API credentials could not be read: ") + unread;
    mMoreInfoLabel->setText(text);
    mMoreInfoLabel->setToolTip(Helpers::PlainToolTip(text + QLatin1Char(' ') + Apple::APILogin::UnreadRemedy()));
}

// The widths are stored on the list itself, so a later resize can apply them again through
// eventFilter without the caller.
void MainWindow::SetRelatedColumnWidths(RelatedItemsListbox* list, const std::vector<int>& widths) {
    list->SetContentWidths(widths);
    ApplyRelatedColumnWidths(list);
}

void MainWindow::ApplyRelatedColumnWidths(RelatedItemsListbox* list) {
    QHeaderView* header = list->header();
    const std::vector<int>& widths = list->ContentWidths();
    const int columns = header->count();
    if (columns == 0) return;
    // Room for the cell's inset; the last column reaches at least to the view's right edge, so its
    // header reads in full even when the list is empty.
    constexpr int kInset = 8;
    int used = 0;
    for (int i = 0; i < columns; ++i) {
        // With content widths 90 and 40 in a viewport of 200, the first column gets 98 and the
        // last the larger of 48 and 102, filling the view. With 150 and 90 they get 158 and 98,
        // and the list scrolls sideways. A column with no stored width gets just the inset, unless
        // it is the last.
        int width = size_t(i) < widths.size() ? widths[size_t(i)] + kInset : kInset;
        if (i == columns - 1) width = std::max(width, list->viewport()->width() - used);
        header->resizeSection(i, width);
        used += width;
    }
}
