#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/result.h"

namespace quenvaro {

// One token of a main part, with the bytes it spans in the part: whatever is not rewritten is
// copied from there as it was, byte for byte. The positions are byte offsets into the part as
// stored, BOM and all, counted by the same scan that finds the tokens.
struct XmlToken {
    enum Type { Start, End, Text, Other };  // Other: a comment or a processing instruction
    struct Attribute {
        bool word = false;  // in WordprocessingML's namespace
        QByteArray name;    // local name
        QString value;      // references resolved
    };
    Type type = Other;
    bool word = false;   // an element of WordprocessingML's namespace, transitional or strict
    bool empty = false;  // a start tag that is its own end (<w:tab/>)
    QByteArray name;     // an element's local name
    QByteArray prefix;   // an element's prefix as written, empty for the default namespace
    std::vector<Attribute> attributes;
    QString text;  // a text's characters, references resolved, CDATA unwrapped
    qint64 begin = 0;
    qint64 end = 0;
    // Within a paragraph: a start's own end token (itself when empty), and the element around.
    int match = -1;
    int parent = -1;

    bool isStart(const char* local) const { return type == Start && word && name == local; }
    QString attribute(const char* local) const;  // a Word attribute's value, or a null string
};

// A paragraph's tokens, from its start tag to its end tag.
struct ParagraphTokens {
    std::vector<XmlToken> tokens;
    qint64 begin() const { return tokens.front().begin; }
    qint64 end() const { return tokens.back().end; }
    // The direct children of the element at `index`, as indices.
    std::vector<int> childrenOf(int index) const;
};

// Reads a main part as it goes, one outermost paragraph of the body at a time (table cells
// included; a paragraph inside another one, in a text box, goes with the one around it). Only
// the current paragraph's tokens are held.
class MainPartReader {
  public:
    explicit MainPartReader(const QByteArray& part);

    // The next paragraph; false at the end of the part, or when the part cannot be read, which
    // error() then says.
    bool nextParagraph(ParagraphTokens& paragraph);
    const QString& error() const { return error_; }

  private:
    bool nextToken(XmlToken& token);
    bool startTag(XmlToken& token);
    bool endTag(XmlToken& token);
    bool fail(const QString& reason);
    bool isWordPrefix(const QByteArray& prefix) const;

    struct Binding {
        int depth;
        QByteArray prefix;
        bool word;
    };

    const QByteArray& part_;
    qint64 at_ = 0;
    int depth_ = 0;
    bool inBody_ = false;
    std::vector<Binding> bindings_;
    std::vector<QByteArray> open_;  // qualified names of the open elements
    QString error_;
};

// Whether a part can be read at all: UTF-8, well-formed XML by Qt's reader, without a document
// type or entities. `name` is the part's name in the package, for the reason.
Result<bool> checkMainPart(const QByteArray& part, const QString& name);

}  // namespace quenvaro
