// The main window's related-item lists: the keychain's signing certificates, and the developer
// team's certificates, app identifiers and devices at Apple.

#include "mainwindow/MainWindow.h"

#include "core/ToolRunner.h"
#include "mainwindow/RelatedItemsModel.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/Keychain.h"
#include "model/KeychainCertificate.h"
#include "model/ProvisioningProfile.h"
#include "platform/ListboxExtensions.h"
#include "platform/ListboxSortOrder.h"
#include "platform/RelatedItemsListbox.h"
#include "shell/Guard.h"

#include <algorithm>

namespace {

template <typename Record>
void SortByName(std::vector<std::shared_ptr<Record>>& records, QString (*name)(const Record&)) {
    std::stable_sort(records.begin(), records.end(), [name](const auto& a, const auto& b) {
        if (!a || !b) return bool(a) && !b;
        return name(*a).compare(name(*b), Qt::CaseInsensitive) < 0;
    });
}

QString IdentifierName(const Apple::ApplicationIdentifier& i) {
    return i.Name;
}

QString DeviceName(const Apple::Device& d) {
    return d.Name();
}

}  // namespace

void MainWindow::RefreshLocalCertificates() {
    // A listing still running belongs to the refresh this one replaces: it is stopped, and its
    // answer never comes.
    delete mKeychainListing;
    mCertificates.clear();
    mOnlineCertificates.clear();
    mKeychainListing = Apple::Keychain::StartFindCertificates(
        [this](Apple::Keychain::CertificateList found) {
            Guard::Unexpected([&] { FillLocalCertificates(std::move(found)); });
        },
        this);
}

void MainWindow::FillLocalCertificates(Apple::Keychain::CertificateList certificates) {
    mCertificates = std::move(certificates);
    if (mCertificates.empty()) return;

    mCertModel->SetHeaders(mCertificates.front()->ListboxColumnHeaders());
    ListboxSortOrder order = ListboxSortOrder::Create(mCertList);
    std::vector<RelatedItemsModel::Row> rows;
    rows.reserve(mCertificates.size());
    std::vector<double> widths;
    int columns = 0;
    for (const auto& c : mCertificates) {
        if (!c) continue;
        RelatedItemsModel::Row row;
        row.tag = c;
        const std::vector<ListboxColumnData> cells = c->ListboxColumns();
        for (size_t k = 0; k < cells.size(); ++k) {
            row.cells.append(cells[k].Text());
            row.cellTags.push_back(cells[k].Tag());
            if (widths.size() <= k) widths.resize(k + 1, 0.0);
            widths[k] = std::max(widths[k], ListboxExtensions::MeasureText(mCertList, cells[k].Text() + QLatin1Char('_')));
        }
        columns = std::max(columns, int(cells.size()));
        rows.push_back(std::move(row));
    }
    mCertModel->SetRows(std::move(rows), columns);
    std::vector<int> whole;
    for (double w : widths) whole.push_back(int(w));
    SetRelatedColumnWidths(mCertList, whole);
    order.Reapply();
    // Apple's certificates that came before the keychain's are paired now.
    if (!mOnlineCertificates.empty()) RefreshCertificates(std::vector(mOnlineCertificates));
}

void MainWindow::RefreshCertificates(const std::vector<std::shared_ptr<Apple::Certificate>>& certificates) {
    // Kept for the keychain's certificates, which may still be on their way.
    mOnlineCertificates = certificates;
    bool matched = false;
    for (const auto& a : certificates) {
        if (!a) continue;
        for (int r = 0; r < mCertModel->rowCount(); ++r) {
            const auto* cert = std::any_cast<std::shared_ptr<Apple::Keychain::Certificate>>(&mCertModel->TagAt(r));
            // Both are the certificate's DER bytes in Base64, where letter case matters.
            if (cert && *cert && (*cert)->PEM() == a->Content()) {
                (*cert)->SetOnlineCert(a);
                matched = true;
                break;
            }
        }
    }
    if (matched) mCertList->viewport()->update();
}

void MainWindow::RefreshApplicationIDs(std::vector<std::shared_ptr<Apple::ApplicationIdentifier>> identifiers) {
    SortByName(identifiers, IdentifierName);
    std::vector<RelatedItemsModel::Row> rows;
    QStringList measured;
    for (const auto& i : identifiers) {
        if (!i) continue;
        if (!mCurrentTeamID.isEmpty() && i->SeedID.compare(mCurrentTeamID, Qt::CaseInsensitive) != 0) continue;
        // The identifier rides along in a column that is not shown, and sizes the one that is.
        rows.push_back({QStringList{i->Name, i->Identifier}, {}, i});
        measured.append(i->Identifier);
    }
    FillRelatedList(mIdentifierList, mIdentifierModel, std::move(rows), measured);
}

void MainWindow::RefreshDevices(std::vector<std::shared_ptr<Apple::Device>> devices) {
    SortByName(devices, DeviceName);
    std::vector<RelatedItemsModel::Row> rows;
    QStringList measured;
    for (const auto& d : devices) {
        if (!d) continue;
        rows.push_back({QStringList{d->Name()}, {}, d});
        measured.append(d->Name());
    }
    FillRelatedList(mDeviceList, mDeviceModel, std::move(rows), measured);
}

void MainWindow::FillRelatedList(RelatedItemsListbox* list, RelatedItemsModel* model,
                                 std::vector<RelatedItemsModel::Row> rows, const QStringList& measured) {
    ListboxSortOrder order = ListboxSortOrder::Create(list);
    int widest = 0;
    for (const QString& text : measured)
        widest = std::max(widest, int(ListboxExtensions::MeasureText(list, text + QLatin1Char(' '))));
    model->SetRows(std::move(rows), 1);
    SetRelatedColumnWidths(list, {widest});
    order.Reapply();
}

void MainWindow::RequestRelatedRecords() {
    // A profile known only at Apple marks no rows; one known only here has nothing to ask for.
    if (mSelectedProfile && mSelectedProfile->ExistsLocally() && mSelectedProfile->ExistsAtApple())
        mSelectedProfile->GetRelatedData();
}
