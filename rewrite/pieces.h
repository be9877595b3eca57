#pragma once

#include <QString>
#include <QStringList>

namespace quenvaro {

// A hop's text cut into the pieces that go out in one request each, with what lies between
// them. Putting it back together gives the text:
//     head + texts[0] + between[0] + texts[1] + ... + texts[n - 1] + tail
// A text within the limit is one piece, the whole text, with nothing around it. A longer one is
// cut at line feeds where it can, so that no piece begins or ends with one: a run of line feeds
// between two pieces (the empty lines included) and the line feeds at either end of the text
// stay here and are not sent.
struct Pieces {
    QString head;         // line feeds before the first piece
    QStringList texts;    // at least one; each within the limit when there are several
    QStringList between;  // one fewer than texts: line feeds, or empty for a cut inside a line
    QString tail;         // line feeds after the last piece
};

// Characters as the service counts them: Unicode code points, a surrogate pair being one.
int codePoints(const QString& text);
// The characters that the service bills for a text it is sent: its code points but the line
// feeds, which only part its lines.
int billedCharacters(const QString& text);

// Cuts the text into pieces of at most maxChars code points each. Whole lines are packed into a
// piece while they fit. A line longer than the limit is cut after the last sentence end that
// fits (。！？；… or . ! ? ; followed by a space, with any closing quotes or brackets after the
// mark), failing that after the last comma mark (，、 or a comma followed by a space), and as
// the last resort at the limit; a cut never falls inside a surrogate pair. The rest of a cut
// line starts the next piece, which goes on packing whole lines.
Pieces cutIntoPieces(const QString& text, int maxChars);

// The pieces' answers (one per piece, in order) put back together so that they read as one
// request's answer would: across line feeds as they stood in the text, and the parts of a cut
// line as one line, with the white space at the cut (blanks, not line feeds) trimmed away and
// then one space between them, or nothing when the target language (to_lang) is "zh" or "jp", which
// write no spaces between words. The result has as many lines as the text had, as long as each
// answer has as many lines as its piece; with one piece it is that piece's answer, unchanged.
QString joinAnswers(const Pieces& pieces, const QStringList& answers, const QString& to_lang);

// A piece as it goes to the service: without its empty lines, which the service leaves out of
// its answers and which would then join the paragraphs around them. Empty when the piece holds
// nothing but line feeds, and then nothing is sent.
QString withoutEmptyLines(const QString& piece);

// The answer to withoutEmptyLines(piece) with the piece's empty lines back where they stood: the
// answer's lines in place of the piece's other lines. An answer with another number of lines
// than was sent is returned as it came; with nothing sent, the piece itself is the answer.
QString withEmptyLinesBack(const QString& piece, const QString& answer);

}  // namespace quenvaro
