#pragma once
// Release notes an update feed could carry to keep the viewer's layout busy, with the text each
// leaves to read once it has been reduced. Shared by the updater's tests and its bench.

#include <QString>

#include <vector>

namespace UpdateTests {

struct HostileNote {
    const char* name;
    QString html;
    QString text;  // what shows of it, white space aside
};

// A table in a table, as deep as asked, each cell holding the next.
inline QString NestedTables(int depth) {
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("deep") +
           QStringLiteral("</td></tr></table>").repeated(depth);
}

inline std::vector<HostileNote> HostileNotes() {
    const QString pad = QStringLiteral("<p>Faster refresh of the profile list with <b>many</b> profiles.</p>");
    return {
        {"tables nested 22 deep", NestedTables(22), QStringLiteral("deep")},
        {"cells spanning 65535 rows and columns",
         QStringLiteral("<table><tr>") + QStringLiteral("<td colspan=65535 rowspan=65535>c</td>").repeated(20) +
             QStringLiteral("</tr></table>"),
         QStringLiteral("c ").repeated(20).trimmed()},
        // Its items are more than the notes show: they end before the bottom.
        {"lists nested 5000 deep", QStringLiteral("<ol><li>").repeated(5000) + QStringLiteral("bottom"), QStringLiteral("\u2026")},
        {"bold nested 50000 deep", QStringLiteral("<b>").repeated(50000) + QStringLiteral("bold"), QStringLiteral("bold")},
        {"a megabyte of paragraphs", pad.repeated(1024 * 1024 / pad.size()), QStringLiteral("Faster refresh")},
        {"a megabyte in one tag", QStringLiteral("<img alt=\"") + QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("\">"),
         QStringLiteral("\u2026")},
        {"a megabyte of broken tags", QStringLiteral("<a x=\"").repeated(1024 * 1024 / 6), QStringLiteral("<a x=\"")},
        // Thousands of small blocks within the character cap.
        {"100,000 headings", QStringLiteral("<h1>").repeated(100000), QStringLiteral("\u2026")},
        {"100,000 items holding headings in six lists",
         QStringLiteral("<ol>").repeated(6) + QStringLiteral("<li><h1>").repeated(100000), QStringLiteral("\u2026")},
        {"200,000 items in six lists", QStringLiteral("<ol>").repeated(6) + QStringLiteral("<li>").repeated(200000),
         QStringLiteral("\u2026")},
        {"100,000 paragraphs, each followed by text", QStringLiteral("<p>x</p>y").repeated(100000), QStringLiteral("x y")},
        {"100,000 table rows", QStringLiteral("<p>x</p><tr>y</tr>").repeated(100000), QStringLiteral("x y")},
        {"200,000 line breaks", QStringLiteral("<br>").repeated(200000), QStringLiteral("\u2026")},
    };
}

}  // namespace UpdateTests
