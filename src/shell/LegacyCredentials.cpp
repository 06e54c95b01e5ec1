/*
 * Decodes a binary credentials record by reading four items in a row, with one shared position
 * that each ReadItem call moves forward.
 */
#include "LegacyCredentials.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Prefs {

std::shared_ptr<AppleAPICreds> AppleAPICreds::CreateFromData(const QByteArray& data) {
    if (data.isEmpty()) return nullptr;
    if (nlohmann::json::accept(data.begin(), data.end())) return nullptr;

    std::shared_ptr<AppleAPICreds> creds(new AppleAPICreds());
    qsizetype position = 0;
    // The order of these calls is the layout of the record; swapping two would swap their fields.
    creds->mIssuerID = ReadItem(data, position);
    creds->mKeyID = ReadItem(data, position);
    creds->mKeyFilePath = ReadItem(data, position);
    const QString teams = ReadItem(data, position);
    // Splitting an empty text would give a list with one empty ID, so the list is left empty.
    if (!teams.isEmpty()) creds->mTeams = teams.split(QLatin1Char('|'));
    return creds;
}

QString AppleAPICreds::ReadItem(const QByteArray& buffer, qsizetype& position) {
    if (position < 0 || buffer.size() - position < 4) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.constData() + position);
    const std::int32_t length = static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                                          (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
    position += 4;
    // The length is already consumed here, so after a failure the next item is read from behind
    // it. In a good record, a length of 5 at position 0 moves the position to 4 and then to 9.
    if (length < 0 || buffer.size() - position < length) return {};
    const QString text = QString::fromUtf8(buffer.constData() + position, length);
    position += length;
    return text;
}

}  // namespace Prefs
