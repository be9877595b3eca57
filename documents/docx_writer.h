#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "documents/docx_part_reader.h"
#include "platform/result.h"

namespace quenvaro {

// The paragraph with `text` in its first visible run with text: the paragraph's start and
// properties, its bookmarks, its hidden runs and that run's start and properties are copied
// from the part as they were; the other visible runs go. Tabs and hyphens in the text become
// their elements again, in the run's own prefix, so in the part's own namespace.
QByteArray rewrittenParagraph(const QByteArray& part, const ParagraphTokens& paragraph,
                              const QString& text);

// The main part with each rewritable paragraph's text replaced by the next line of
// `rewritten`, in order; a line that is the paragraph's text as it was leaves the paragraph as
// it was, and everything else is copied byte for byte. The new part is read again before it is
// given back: a failure, with the reason, when it is not well-formed XML or a paragraph that
// was not rewritten differs from the input's.
Result<QByteArray> rewriteMainPart(const QByteArray& part, const QString& name,
                                   const QString& rewritten);

// The check of a rewritten part against the part it came from: `rewritten` tells, for each
// paragraph of `before` in order, whether it was given a new text.
Result<bool> checkRewrittenPart(const QByteArray& before, const QByteArray& after,
                                const std::vector<bool>& rewritten, const QString& name);

}  // namespace quenvaro
