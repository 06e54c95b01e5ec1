// The three splitter bars of the main window: which lists each one resizes, where the user left
// it (kept by the layout pass through resizes and refreshes, within the lists' minimum sizes), and
// saving that place once a drag ends.

#include "mainwindow/MainWindow.h"

#include "platform/PaneSplitter.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Guard.h"
#include "shell/Prefs.h"

#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

// Each related list keeps this much across a bar; the profile list below keeps more.
constexpr int kMinListSize = 100;
constexpr int kMinProfileListHeight = 200;

const QString kVerticalKey = QStringLiteral("v_splitter");
const QString kLeftKey = QStringLiteral("left_splitter");
const QString kRightKey = QStringLiteral("right_splitter");

// A saved fraction; none when the key is missing or holds no finite number.
std::optional<double> SavedFraction(const QString& key) {
    const nlohmann::ordered_json value = Prefs::Value(key);
    if (!value.is_number()) return std::nullopt;
    const double fraction = value.get<double>();
    if (!std::isfinite(fraction)) return std::nullopt;
    return fraction;
}

// The position a fraction names. A fraction saved from a position gives that position back, though
// the division may have left it a hair below the exact value.
int PositionOf(double fraction, int size) {
    return int(std::floor(std::clamp(fraction, 0.0, 1.0) * size + 1e-9));
}

}  // namespace

void MainWindow::ConnectSplitters() {
    const auto bind = [this](PaneSplitter* bar, void (MainWindow::*moved)()) {
        connect(bar, &PaneSplitter::SplitterMoved, this, [this, moved] { Guard::Command([&] { (this->*moved)(); }); });
        connect(bar, &PaneSplitter::DragEnded, this, [this, bar] { Guard::Command([&] { SplitterDragEnded(bar); }); });
    };
    bind(mVerticalSplitter, &MainWindow::VerticalSplitter_SplitterMoved);
    bind(mHorizontalSplitterLeft, &MainWindow::HorizontalSplitterLeft_SplitterMoved);
    bind(mHorizontalSplitterRight, &MainWindow::HorizontalSplitterRight_SplitterMoved);
}

void MainWindow::VerticalSplitter_Opening() {
    mVerticalSplitter->AddControlBefore(mCertList, kMinListSize);
    mVerticalSplitter->AddControlBefore(mDeviceList, kMinListSize);
    mVerticalSplitter->AddControlBefore(mIdentifierList, kMinListSize);
    // The upright bars follow the lists' height.
    mVerticalSplitter->AddControlBefore(mHorizontalSplitterLeft, 0);
    mVerticalSplitter->AddControlBefore(mHorizontalSplitterRight, 0);
    mVerticalSplitter->AddControlAfter(mProfileList, kMinProfileListHeight);
    mVerticalSplitterFraction = SavedFraction(kVerticalKey);
    mVerticalSplitter->setEnabled(true);
}

void MainWindow::HorizontalSplitterLeft_Opening() {
    mHorizontalSplitterLeft->AddControlBefore(mCertList, kMinListSize);
    mHorizontalSplitterLeft->AddControlAfter(mIdentifierList, kMinListSize);
    mLeftSplitterFraction = SavedFraction(kLeftKey);
    mHorizontalSplitterLeft->setEnabled(true);
}

void MainWindow::HorizontalSplitterRight_Opening() {
    mHorizontalSplitterRight->AddControlBefore(mIdentifierList, kMinListSize);
    mHorizontalSplitterRight->AddControlAfter(mDeviceList, kMinListSize);
    mRightSplitterFraction = SavedFraction(kRightKey);
    mHorizontalSplitterRight->setEnabled(true);
}

void MainWindow::VerticalSplitter_SplitterMoved() {
    KeepSplitterPosition(mVerticalSplitter, mVerticalSplitterFraction);
}

void MainWindow::HorizontalSplitterLeft_SplitterMoved() {
    KeepSplitterPosition(mHorizontalSplitterLeft, mLeftSplitterFraction);
}

void MainWindow::HorizontalSplitterRight_SplitterMoved() {
    KeepSplitterPosition(mHorizontalSplitterRight, mRightSplitterFraction);
}

// A step of a drag may overshoot a minimum; the placement pulls the bar back, and the fraction kept
// is that of the place the bar came to rest.
void MainWindow::KeepSplitterPosition(PaneSplitter* bar, std::optional<double>& fraction) {
    const bool upright = bar != mVerticalSplitter;
    const int size = upright ? mContent->width() : mContent->height();
    if (size <= 0) return;
    fraction = double(upright ? bar->x() : bar->y()) / size;
    ApplySplitterPositions();
    fraction = double(upright ? bar->x() : bar->y()) / size;
}

void MainWindow::SplitterDragEnded(PaneSplitter* bar) {
    const QString& key = bar == mVerticalSplitter ? kVerticalKey : bar == mHorizontalSplitterLeft ? kLeftKey : kRightKey;
    const std::optional<double>& fraction = bar == mVerticalSplitter       ? mVerticalSplitterFraction
                                            : bar == mHorizontalSplitterLeft ? mLeftSplitterFraction
                                                                             : mRightSplitterFraction;
    if (!fraction || SavedFraction(key) == fraction) return;
    Prefs::SetValue(key, *fraction);
}

void MainWindow::ApplySplitterPositions() {
    // Without credentials the bars and the related lists are hidden and the profile list has the room.
    if (mVerticalSplitter->isHidden()) return;
    const int W = mContent->width();
    const int H = mContent->height();

    if (mVerticalSplitterFraction) {
        const int listTop = mCertList->y();
        const int profileBottom = mProfileList->y() + mProfileList->height();
        const int thickness = mVerticalSplitter->height();
        const int lowest = listTop + kMinListSize;
        const int highest = profileBottom - thickness - kMinProfileListHeight;
        if (lowest <= highest) {
            const int top = std::clamp(PositionOf(*mVerticalSplitterFraction, H), lowest, highest);
            for (QWidget* list : {static_cast<QWidget*>(mCertList), static_cast<QWidget*>(mIdentifierList),
                                  static_cast<QWidget*>(mDeviceList)})
                list->setGeometry(list->x(), listTop, list->width(), top - listTop);
            for (PaneSplitter* upright : {mHorizontalSplitterLeft, mHorizontalSplitterRight})
                upright->setGeometry(upright->x(), upright->y(), upright->width(), top - listTop);
            mVerticalSplitter->move(mVerticalSplitter->x(), top);
            mProfileList->setGeometry(mProfileList->x(), top + thickness, mProfileList->width(),
                                      profileBottom - top - thickness);
        }
    }

    if (mLeftSplitterFraction || mRightSplitterFraction) {
        const int certLeft = mCertList->x();
        const int deviceRight = mDeviceList->x() + mDeviceList->width();
        const int leftGap = mHorizontalSplitterLeft->width();
        const int rightGap = mHorizontalSplitterRight->width();
        // The right bar first, leaving room for two lists on its left; then the left bar within
        // what that leaves.
        const int rightLowest = certLeft + kMinListSize + leftGap + kMinListSize;
        const int rightHighest = deviceRight - rightGap - kMinListSize;
        if (rightLowest > rightHighest) return;
        const int right = std::clamp(
            mRightSplitterFraction ? PositionOf(*mRightSplitterFraction, W) : mHorizontalSplitterRight->x(), rightLowest,
            rightHighest);
        const int left = std::clamp(
            mLeftSplitterFraction ? PositionOf(*mLeftSplitterFraction, W) : mHorizontalSplitterLeft->x(),
            certLeft + kMinListSize, right - leftGap - kMinListSize);
        mCertList->setGeometry(certLeft, mCertList->y(), left - certLeft, mCertList->height());
        mHorizontalSplitterLeft->move(left, mHorizontalSplitterLeft->y());
        mIdentifierList->setGeometry(left + leftGap, mIdentifierList->y(), right - left - leftGap,
                                     mIdentifierList->height());
        mHorizontalSplitterRight->move(right, mHorizontalSplitterRight->y());
        mDeviceList->setGeometry(right + rightGap, mDeviceList->y(), deviceRight - right - rightGap,
                                 mDeviceList->height());
    }
}
