#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/result.h"

namespace quenvaro {

// The limits on what one part of a package may inflate to: beyond them it is taken for a zip
// bomb rather than a document.
constexpr qint64 kMaxDocxPartBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxDocxInflation = 100;

// A paragraph of the document's body (table cells included), in the order of the document.
struct DocxParagraph {
    enum Kind {
        Rewritable,
        // Holds what rewording would break: a field, an equation, a drawing, a hyperlink, a
        // comment, a tracked change, a footnote mark, a line break, a content control.
        Untouched,
        Empty,  // nothing but white space to rewrite
    };
    Kind kind = Empty;
    QString text;  // joined from its runs; tabs as tabs, line breaks as spaces
    // Its runs differ in formatting (a bold word, a superscript mark), which the rewording
    // cannot keep: the result takes the first run's.
    bool mixedFormatting = false;
};

// A .docx as read: the package as it was, and the paragraphs of its main part.
struct Docx {
    QByteArray package;
    QByteArray documentXml;  // word/document.xml, inflated
    QVector<DocxParagraph> paragraphs;

    int count(DocxParagraph::Kind kind) const;
    int mixedFormatting() const;
    // The texts of the rewritable paragraphs, one per line.
    QString rewritableText() const;
    // Every paragraph's text, one per line, as the window shows a document.
    QString allText() const;
};

// Reads a .docx from its bytes. A failure says why it is no document that can be rewritten: not
// a zip, an old .doc, encrypted, without word/document.xml, a part that inflates too far, XML
// that is broken or declares a document type or entities.
Result<Docx> readDocx(const QByteArray& bytes);

// The package with the rewritable paragraphs' texts replaced by `rewritten` (one line per
// rewritable paragraph, in order): each gets its text in its first run, which keeps its run
// properties, and keeps its own properties; every other paragraph, and every other part of the
// package, stays byte for byte as it was. A failure when the lines do not match the paragraphs.
Result<QByteArray> writeDocx(const Docx& document, const QString& rewritten);

// What the rewording did to a document, for the user: the paragraphs rewritten, those whose
// formatting was mixed, and those left as they were.
QString docxCountsLine(const Docx& document);

// The reason a .doc cannot be read, with the way to convert it.
QString oldWordFormatReason();

}  // namespace quenvaro
