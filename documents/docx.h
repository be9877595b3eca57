#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "documents/docx_judge.h"
#include "documents/docx_package.h"
#include "platform/result.h"

namespace quenvaro {

// A Word document (.docx, .docm, .dotx, .dotm) as read: the package as it was, compressed, and
// the paragraphs of its main part. The main part is inflated again to be written back, so that a
// document waiting for its result holds no more than its file.
struct Docx {
    QByteArray package;
    QString mainPart;  // the main part's name in the package
    QVector<DocxParagraph> paragraphs;

    int count(DocxParagraph::Kind kind) const;
    int mixedFormatting() const;
    // The texts of the rewritable paragraphs, one per line.
    QString rewritableText() const;
    // Every paragraph's text, one per line, as the window shows a document.
    QString allText() const;
};

// The extensions of the Word packages: documents and templates, with macros or without.
const QStringList& wordPackageSuffixes();
// Whether a file's name is a Word package's, read as one whatever else it holds.
bool isWordPackageName(const QString& path);

// Reads a Word package from its bytes. A failure says why it is no document that can be
// rewritten: not a zip, an old .doc, encrypted, without its main part, a part that inflates
// too far, XML that is broken or declares a document type or entities.
Result<Docx> readDocx(const QByteArray& bytes);

// The package with the rewritable paragraphs' texts replaced by `rewritten` (one line per
// rewritable paragraph, in order): each gets its text in its first visible run, which keeps its
// run properties, and keeps its own properties; a line that comes back as it was keeps its
// paragraph as it was; every other paragraph, and every other part of the package, stays byte
// for byte as it was. A failure when the lines do not match the
// paragraphs, or when the new main part, read again, is not sound: nothing is then written.
Result<QByteArray> writeDocx(const Docx& document, const QString& rewritten);

// What the rewording did to a document, for the user: the paragraphs rewritten, those whose
// formatting was mixed, and those left as they were, and why.
QString docxCountsLine(const Docx& document);

}  // namespace quenvaro
