#pragma once
// The release notes of the update feed come from the server as HTML, and the viewer lays out
// whatever they hold: a few nested tables or cells spanning thousands of columns keep it busy for
// minutes at every start. So the notes are reduced to a handful of text tags before they are shown.

#include <QString>
#include <QUrl>

namespace Updates {

// The notes with only p, br, b, i, em, strong, ul, ol, li, h1 to h3 and a kept, without their
// attributes (a link keeps its href when that is an http or https address). Table tags and span
// are dropped with their text kept; any other tag, comment or stray "<" shows as text. Lists nested
// deeper than six levels, and bold, italics or links nested in their like deeper than four, lose the
// deeper tags. Notes longer than 32 K characters, or of more than kMaxNotesBlocks paragraphs, items
// and headings, are cut there and end with "…".
QString ReducedNotes(const QString& html);

// The viewer lays out each paragraph, item and heading as a block of its own, and thousands of
// small blocks take it seconds; release notes have a few dozen.
inline constexpr int kMaxNotesBlocks = 500;

// Whether a link of the notes may be handed to the browser: an http or https address.
bool IsWebLink(const QUrl& link);

}  // namespace Updates
