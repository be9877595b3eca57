#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "documents/docx_part_reader.h"

namespace quenvaro {

// A paragraph of the body (table cells included), in the order of the document.
struct DocxParagraph {
    enum Kind : quint8 {
        Rewritable,
        // Holds what rewording would break: a field, an equation, a drawing, a hyperlink, a
        // comment, a tracked change, a footnote mark, a line break, a content control.
        Untouched,
        // A drop cap's letter in its frame, and the paragraph whose first word it begins: the
        // letter sent alone would come back as another word.
        DropCap,
        Figures,  // only numbers, units and punctuation: nothing a rewording can improve
        Empty,    // nothing visible but white space
    };
    // What Word shows, joined from its runs: tabs as tabs, soft and non-breaking hyphens as
    // U+00AD and U+2011, line breaks as spaces; hidden runs left out.
    QString text;
    // Its visible runs differ in formatting (a bold word, a superscript mark), which the
    // rewording cannot keep: the result takes the first visible run's.
    bool mixedFormatting = false;
    // After the text, so that a document of millions of paragraphs holds 16 bytes for each.
    Kind kind = Empty;
};

}  // namespace quenvaro

// Moved as its bytes when a document's list of paragraphs grows.
Q_DECLARE_TYPEINFO(quenvaro::DocxParagraph, Q_MOVABLE_TYPE);

namespace quenvaro {

// The characters that stand for a run's tab, soft hyphen and non-breaking hyphen in a text.
constexpr char16_t kSoftHyphen = u'\u00AD';
constexpr char16_t kNoBreakHyphen = u'\u2011';

// A run marked hidden (w:vanish): Word does not show its text.
bool isHiddenRun(const ParagraphTokens& paragraph, int run);
// A run with text of its own: a w:t, a tab or a hyphen among its children.
bool runHoldsText(const ParagraphTokens& paragraph, int run);

// Whether a text is only numbers, units and punctuation (3.42%, 125.6 mm, —).
bool isOnlyFigures(const QString& text);

// Decides, paragraph after paragraph in the order of the part, what each one's text is and
// whether it can be rewritten. It remembers a drop cap for the paragraph that follows it.
class ParagraphJudge {
  public:
    DocxParagraph judge(const ParagraphTokens& paragraph);

  private:
    bool afterDropCap_ = false;
};

}  // namespace quenvaro
