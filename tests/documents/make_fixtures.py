#!/usr/bin/env python3
"""Writes the hand-made .docx fixtures and the bad documents beside this script.

The files are committed; the tests only read them. Run again after changing a fixture here:
    python3 tests/documents/make_fixtures.py
Every zip entry gets a fixed date, so that a run without changes writes the same bytes.
"""
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATE = (2024, 5, 1, 12, 0, 0)

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
M = "http://schemas.openxmlformats.org/officeDocument/2006/math"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

CONTENT_TYPES = DECL + """<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="png" ContentType="image/png"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>
<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>
<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>
<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>
<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
</Types>"""

ROOT_RELS = DECL + """<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
</Relationships>"""

DOCUMENT_RELS = DECL + """<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>
<Relationship Id="rId6" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/" TargetMode="External"/>
</Relationships>"""

STYLES = DECL + f"""<w:styles xmlns:w="{W}">
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="24"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>
<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style>
</w:styles>"""

NUMBERING = DECL + f"""<w:numbering xmlns:w="{W}">
<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="chineseCounting"/><w:lvlText w:val="第%1章"/></w:lvl></w:abstractNum>
<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>
</w:numbering>"""

HEADER = DECL + f"""<w:hdr xmlns:w="{W}"><w:p><w:r><w:t>页眉：毕业论文</w:t></w:r></w:p></w:hdr>"""
FOOTER = DECL + f"""<w:ftr xmlns:w="{W}"><w:p><w:r><w:t>页脚文字</w:t></w:r></w:p></w:ftr>"""
FOOTNOTES = DECL + f"""<w:footnotes xmlns:w="{W}">
<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>
<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>
<w:footnote w:id="1"><w:p><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> 脚注的内容。</w:t></w:r></w:p></w:footnote>
</w:footnotes>"""
COMMENTS = DECL + f"""<w:comments xmlns:w="{W}"><w:comment w:id="0" w:author="导师" w:date="2024-05-01T12:00:00Z"><w:p><w:r><w:t>这里要改。</w:t></w:r></w:p></w:comment></w:comments>"""
CORE = DECL + """<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>毕业论文</dc:title></cp:coreProperties>"""

# The smallest PNG: one white pixel.
def png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = zlib.compress(b"\x00\xff\xff\xff")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))

DRAWING = f"""<w:drawing><wp:inline><wp:extent cx="9525" cy="9525"/><wp:docPr id="1" name="图片 1"/><a:graphic><a:graphicData uri="{PIC}"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rId7"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9525" cy="9525"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"""

# Each paragraph of the body, with what the tests expect of it in a comment.
BODY = f"""
<w:p w:rsidR="00A1"><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:bookmarkStart w:id="0" w:name="_Toc1"/><w:r><w:t>绪论</w:t></w:r><w:bookmarkEnd w:id="0"/></w:p>
<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r w:rsidR="00B2"><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="28"/></w:rPr><w:t xml:space="preserve">本文研究</w:t></w:r><w:r><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="28"/><w:lang w:eastAsia="zh-CN"/></w:rPr><w:t>机器翻译。</w:t></w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">这是一个</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>重要</w:t></w:r><w:r><w:t>的问题。</w:t></w:r></w:p>
<w:p><w:r><w:t>前人已有研究</w:t></w:r><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:t>[1]</w:t></w:r><w:r><w:t>。</w:t></w:r></w:p>
<w:p><w:r><w:t>带脚注的句子。</w:t></w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">公式 </w:t></w:r><m:oMath><m:r><m:t>E=mc²</m:t></m:r></m:oMath></w:p>
<w:p><w:r><w:t xml:space="preserve">见 </w:t></w:r><w:hyperlink r:id="rId8"><w:r><w:t>网站</w:t></w:r></w:hyperlink></w:p>
<w:p><w:r><w:t>原有的文字</w:t></w:r><w:ins w:id="1" w:author="导师" w:date="2024-05-01T12:00:00Z"><w:r><w:t>加上的文字</w:t></w:r></w:ins></w:p>
<w:p><w:del w:id="2" w:author="导师" w:date="2024-05-01T12:00:00Z"><w:r><w:delText>删去的文字</w:delText></w:r></w:del><w:r><w:t>留下的文字</w:t></w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">图片 </w:t></w:r><w:r>{DRAWING}</w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">第 </w:t></w:r><w:fldSimple w:instr=" PAGE "><w:r><w:t>1</w:t></w:r></w:fldSimple><w:r><w:t xml:space="preserve"> 页</w:t></w:r></w:p>
<w:p><w:commentRangeStart w:id="0"/><w:r><w:t>导师批注过的句子。</w:t></w:r><w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r></w:p>
<w:p/>
<w:p><w:r><w:t xml:space="preserve">   </w:t></w:r></w:p>
<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="4000"/><w:gridCol w:w="4000"/></w:tblGrid>
<w:tr><w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>表格左格。</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr><w:p><w:pPr><w:jc w:val="right"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>表格右格。</w:t></w:r></w:p></w:tc></w:tr>
</w:tbl>
<w:p><w:r><w:t>第一段</w:t></w:r><w:r><w:tab/><w:t>制表符之后。</w:t></w:r></w:p>
<w:sectPr><w:headerReference w:type="default" r:id="rId3"/><w:footerReference w:type="default" r:id="rId4"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>
"""

DOCUMENT = DECL + (f'<w:document xmlns:w="{W}" xmlns:r="{R}" xmlns:m="{M}" xmlns:wp="{WP}" '
                   f'xmlns:a="{A}" xmlns:pic="{PIC}"><w:body>{BODY}</w:body></w:document>')


def write_zip(name, parts, method=zipfile.ZIP_DEFLATED):
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w") as archive:
        for part, data in parts:
            info = zipfile.ZipInfo(part, DATE)
            info.compress_type = method
            archive.writestr(info, data.encode() if isinstance(data, str) else data)
    return path


def thesis_parts(document=DOCUMENT):
    return [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS),
            ("word/document.xml", document), ("word/_rels/document.xml.rels", DOCUMENT_RELS),
            ("word/styles.xml", STYLES), ("word/numbering.xml", NUMBERING),
            ("word/header1.xml", HEADER), ("word/footer1.xml", FOOTER),
            ("word/footnotes.xml", FOOTNOTES), ("word/comments.xml", COMMENTS),
            ("word/media/image1.png", png()), ("docProps/core.xml", CORE)]


def compound_file(stream_name):
    # The header of a compound file (the container of .doc and of encrypted packages) and a
    # directory entry naming the stream, which is all that tells them apart.
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 504
    entry = stream_name.encode("utf-16-le").ljust(64, b"\0") + b"\0" * 64
    return header + entry + b"\0" * 384


def main():
    write_zip("thesis.docx", thesis_parts())
    # The bad documents.
    with open(os.path.join(HERE, "not-a-zip.docx"), "wb") as f:
        f.write("这只是一个改了扩展名的文本文件。\n".encode())
    with open(os.path.join(HERE, "encrypted.docx"), "wb") as f:
        f.write(compound_file("EncryptedPackage"))
    with open(os.path.join(HERE, "old.doc"), "wb") as f:
        f.write(compound_file("WordDocument"))
    write_zip("no-document.docx", [p for p in thesis_parts() if p[0] != "word/document.xml"])
    dtd = DECL.replace("\n", "") + ('<!DOCTYPE w:document [<!ENTITY a "哈哈哈哈">]>'
                                    + DOCUMENT[len(DECL):].replace("绪论", "&a;"))
    write_zip("dtd.docx", thesis_parts(dtd))
    # 70 MB of blanks compress to some 70 kB: past 64 MB.
    write_zip("big-part.docx", thesis_parts() + [("word/padding.xml", " " * (70 * 1024 * 1024))])
    # 2 MB that compress a thousandfold: past 100 times.
    write_zip("inflating-part.docx", thesis_parts() + [("word/padding.xml", "a" * (2 * 1024 * 1024))])
    # A main part whose sizes claim 1 kB while it inflates to 2 MB: only the inflating shows it.
    padded = DOCUMENT.replace("</w:body>", "<!--" + "x" * (2 * 1024 * 1024) + "--></w:body>")
    path = write_zip("lying-sizes.docx", thesis_parts(padded))
    data = bytearray(open(path, "rb").read())
    real = len(padded.encode())
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        while at >= 0:
            if struct.unpack_from("<I", data, at + offset)[0] == real:
                struct.pack_into("<I", data, at + offset, 1024)
            at = data.find(signature, at + 4)
    open(path, "wb").write(bytes(data))
    # A zip whose entries carry the flag of traditional zip encryption.
    path = write_zip("zip-encrypted.docx", thesis_parts(), zipfile.ZIP_STORED)
    data = bytearray(open(path, "rb").read())
    for signature, offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        while at >= 0:
            data[at + offset] |= 1
            at = data.find(signature, at + 4)
    open(path, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
