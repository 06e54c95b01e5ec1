#include "updates/ReleaseNotes.h"

#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace Updates {

namespace {

// How deep the kept tags may nest: a list deeper than this only indents further, and bold in bold
// shows as bold. The viewer's work grows much faster than the nesting.
constexpr int kMaxListDepth = 6;
constexpr int kMaxInlineDepth = 4;
// What is shown of the notes at most (characters of the reduced notes); release notes are a few
// thousand, and the viewer's layout of a long text is slow.
constexpr qsizetype kMaxShown = 32 * 1024;

struct Tag {
    qsizetype end = 0;  // just after its ">"
    bool closing = false;
    QString name;  // lower case
    std::optional<QString> href;
};

enum class Kind { Kept, Dropped, Other };

Kind KindOf(const QString& name) {
    static const QStringList kept{QStringLiteral("p"),  QStringLiteral("br"), QStringLiteral("b"),
                                  QStringLiteral("i"),  QStringLiteral("em"), QStringLiteral("strong"),
                                  QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"),
                                  QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                  QStringLiteral("a")};
    static const QStringList dropped{QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"),
                                     QStringLiteral("tfoot"), QStringLiteral("tr"),    QStringLiteral("td"),
                                     QStringLiteral("th"),    QStringLiteral("caption"), QStringLiteral("colgroup"),
                                     QStringLiteral("col"),   QStringLiteral("span")};
    if (kept.contains(name)) return Kind::Kept;
    if (dropped.contains(name)) return Kind::Dropped;
    return Kind::Other;
}

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The tag that starts at html[from] ("<"), or nothing when none does there. The scan of a tag that
// fails stops at the next "<" outside quotes, so that hostile notes cost time in proportion to
// their length.
std::optional<Tag> ReadTag(const QString& html, qsizetype from) {
    const qsizetype n = html.size();
    qsizetype i = from + 1;
    Tag tag;
    if (i < n && html[i] == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    if (i >= n || !IsAsciiLetter(html[i])) return std::nullopt;
    while (i < n && (IsAsciiLetter(html[i]) || html[i].isDigit())) ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();

    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('>')) {
            tag.end = i + 1;
            return tag;
        }
        if (c == QLatin1Char('<')) return std::nullopt;
        if (c.isSpace() || c == QLatin1Char('/')) {
            ++i;
            continue;
        }
        const qsizetype attributeStart = i;
        while (i < n && !html[i].isSpace() && html[i] != QLatin1Char('=') && html[i] != QLatin1Char('>') &&
               html[i] != QLatin1Char('/') && html[i] != QLatin1Char('<'))
            ++i;
        const QString attribute = html.mid(attributeStart, i - attributeStart).toLower();
        while (i < n && html[i].isSpace()) ++i;
        if (i >= n || html[i] != QLatin1Char('=')) continue;
        ++i;
        while (i < n && html[i].isSpace()) ++i;
        if (i >= n) return std::nullopt;
        QString value;
        if (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\'')) {
            const qsizetype close = html.indexOf(html[i], i + 1);
            if (close < 0) return std::nullopt;
            value = html.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const qsizetype valueStart = i;
            while (i < n && !html[i].isSpace() && html[i] != QLatin1Char('>') && html[i] != QLatin1Char('<')) ++i;
            value = html.mid(valueStart, i - valueStart);
        }
        if (attribute == QLatin1String("href")) tag.href = value;
    }
    return std::nullopt;
}

// An attribute's value stays as the notes wrote it (entities and all), only kept within its quotes.
QString AttributeValue(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

// A link's address when it is one the viewer may hand to the browser.
std::optional<QString> WebAddress(const std::optional<QString>& href) {
    if (!href) return std::nullopt;
    const QString address = href->trimmed();
    if (!IsWebLink(QUrl(address))) return std::nullopt;
    return address;
}

// The tags whose nesting is capped: the group they nest in and its cap. Paragraphs, items and
// headings end one another, so they do not nest.
std::optional<std::pair<QString, int>> NestingGroup(const QString& name) {
    if (name == QLatin1String("ul") || name == QLatin1String("ol")) return std::pair{QStringLiteral("list"), kMaxListDepth};
    if (name == QLatin1String("b") || name == QLatin1String("i") || name == QLatin1String("em") ||
        name == QLatin1String("strong") || name == QLatin1String("a"))
        return std::pair{name, kMaxInlineDepth};
    return std::nullopt;
}

bool IsBlockTag(const QString& name) {
    return name == QLatin1String("p") || name == QLatin1String("li") || name == QLatin1String("h1") ||
           name == QLatin1String("h2") || name == QLatin1String("h3") || name == QLatin1String("ul") ||
           name == QLatin1String("ol");
}

// The blocks the viewer makes of the reduced notes, counted as they are written: one for each
// paragraph, item, heading or list that opens, and one for what shows after one has closed and before
// the next opens (the viewer gives that a block of its own). White space between them makes none.
class Blocks {
public:
    // Whether a tag that opens a block (opens), or text that shows something (else), still fits:
    // false once the notes hold as many blocks as they may. What fits is counted.
    bool Take(bool opens) {
        if (!opens && !mAfterBlock) return true;
        if (mCount >= kMaxNotesBlocks) return false;
        ++mCount;
        mAfterBlock = false;
        return true;
    }
    void Closed() { mAfterBlock = true; }

private:
    int mCount = 0;
    bool mAfterBlock = true;  // text before the first tag is a block too
};

bool ShowsSomething(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

class Nesting {
public:
    // Whether the opening tag is kept.
    bool Open(int cap) {
        const bool keep = mKept < cap;
        mOpened.push_back(keep);
        if (keep) ++mKept;
        return keep;
    }
    // Whether the closing tag is kept: only when it closes a kept one.
    bool Close() {
        if (mOpened.empty()) return false;
        const bool kept = mOpened.back();
        mOpened.pop_back();
        if (kept) --mKept;
        return kept;
    }

private:
    std::vector<bool> mOpened;
    int mKept = 0;
};

}  // namespace

QString ReducedNotes(const QString& html) {
    QString out;
    // For each nesting group (the lists together, each inline tag on its own): whether each tag
    // opened so far was kept, so that its closing tag is kept or dropped with it.
    std::map<QString, Nesting> nestings;
    Blocks blocks;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n && out.size() < kMaxShown) {
        qsizetype next = html.indexOf(QLatin1Char('<'), i);
        if (next < 0) next = n;
        // Text up to the next tag, within what is shown; a character pair is never split.
        qsizetype end = std::min(next, i + kMaxShown - out.size());
        if (end < next && end > i && html[end - 1].isHighSurrogate()) --end;
        const QStringView text = QStringView(html).mid(i, end - i);
        if (ShowsSomething(text) && !blocks.Take(false)) break;
        out += text;
        if (end < next || next == n) {
            i = end;
            break;
        }
        const std::optional<Tag> tag = ReadTag(html, next);
        if (!tag) {
            if (!blocks.Take(false)) {
                i = next;
                break;
            }
            out += QStringLiteral("&lt;");
            i = next + 1;
            continue;
        }
        QString shown;
        switch (KindOf(tag->name)) {
        case Kind::Other:
            shown = html.mid(next, tag->end - next).toHtmlEscaped();
            break;
        case Kind::Dropped:
            // Cells and rows keep their texts apart.
            if (tag->closing && (tag->name == QLatin1String("td") || tag->name == QLatin1String("th")))
                shown = QStringLiteral(" ");
            else if (tag->closing && (tag->name == QLatin1String("tr") || tag->name == QLatin1String("caption")))
                shown = QStringLiteral("<br>");
            break;
        case Kind::Kept: {
            if (const std::optional<std::pair<QString, int>> group = NestingGroup(tag->name)) {
                Nesting& nesting = nestings[group->first];
                if (!(tag->closing ? nesting.Close() : nesting.Open(group->second))) break;
            }
            if (tag->closing) {
                shown = QStringLiteral("</") + tag->name + QLatin1Char('>');
            } else if (tag->name == QLatin1String("a")) {
                const std::optional<QString> address = WebAddress(tag->href);
                shown = address ? QStringLiteral("<a href=\"%1\">").arg(AttributeValue(*address)) : QStringLiteral("<a>");
            } else {
                shown = QLatin1Char('<') + tag->name + QLatin1Char('>');
            }
            break;
        }
        }
        // A kept block tag opens or closes a block; any other tag shown as such is inline, and one
        // shown as text, or a line break, shows something.
        const bool block = shown.startsWith(QLatin1Char('<')) && IsBlockTag(tag->name);
        const bool opens = block && !tag->closing;
        const bool showsSomething = !block && (shown.startsWith(QLatin1String("&lt;")) || shown == QLatin1String("<br>"));
        // A tag (a long address, a long tag shown as text) that would take the notes past what is
        // shown, or past the blocks they may hold, ends them before it.
        if (out.size() + shown.size() > kMaxShown || ((opens || showsSomething) && !blocks.Take(opens))) {
            i = next;
            break;
        }
        if (block && tag->closing) blocks.Closed();
        out += shown;
        i = tag->end;
    }
    if (i < n) out += QStringLiteral("\u2026");
    return out;
}

bool IsWebLink(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace Updates
