// The pure pieces of quenvaro-cli: its arguments, the output names, reading a file's text in
// its encoding with its line ends, giving them back, and the progress line.
#include <QTextCodec>
#include <QtTest>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/target.h"
#include "documents/text_file.h"
#include "platform/files.h"
#include "store/ledger.h"

using namespace quenvaro;

namespace {

// Makes GB18030 test bytes from readable text through Qt's own codec. The rows that name GBK use
// it too, which works because the characters they hold have the same two-byte codes in GBK and
// GB18030.
QByteArray gb18030(const QString& text) {
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table, and the
// slot of the same name without that ending runs once for each row. QFETCH looks a column up by
// its name and type, so a renamed column, or one given another type, has to change in both slots.
// The class has no fields, so no test depends on what another one left behind.
class CliPartsTest : public QObject {
    Q_OBJECT

  private slots:
    // The rule these rows pin down is that ".去重" goes in front of the last extension of the file
    // name, or at the end of a name that has none.
    void outputNames_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outDirectory");
        QTest::addColumn<QString>("output");
        // An empty output folder means that the result lies beside its input.
        QTest::newRow("beside") << "文章.txt" << QString() << "文章.去重.txt";
        QTest::newRow("beside, in a folder")
            << "稿件/文章.txt" << QString() << "稿件/文章.去重.txt";
        QTest::newRow("absolute") << "/home/u/文章.md" << QString() << "/home/u/文章.去重.md";
        // With an output folder given, the input's own folder is dropped: 稿件/文章.txt goes to
        // 输出/文章.去重.txt, not to 输出/稿件.
        QTest::newRow("into a folder") << "稿件/文章.txt"
                                       << "输出"
                                       << "输出/文章.去重.txt";
        // The slash the user typed is not doubled when the path is joined.
        QTest::newRow("into a folder with a slash") << "文章.txt"
                                                    << "out/"
                                                    << "out/文章.去重.txt";
        QTest::newRow("last extension only") << "a.tar.gz" << QString() << "a.tar.去重.gz";
        QTest::newRow("no extension") << "README" << QString() << "README.去重";
        // The search for an extension must stay within the file name. Taken over the whole path,
        // the dot in v1.2 would split the folder's name and give v1.去重.2/README.
        QTest::newRow("dot in a folder name") << "v1.2/README" << QString() << "v1.2/README.去重";
        // A dot at the start of a name begins no extension, so the mark goes to the end and the
        // name stays hidden on Unix.
        QTest::newRow("leading dot") << ".notes" << QString() << ".notes.去重";
        // Nothing follows the last dot, so this counts as a name without an extension. The whole
        // of "notes." is kept and ".去重" follows it, which gives the two dots in a row.
        QTest::newRow("trailing dot") << "notes." << QString() << "notes..去重";
    }

    void outputNames() {
        QFETCH(QString, input);
        QFETCH(QString, outDirectory);
        QFETCH(QString, output);
        QCOMPARE(outputPath(input, outDirectory), output);
    }

    // An empty encoding asks decodeInput to find out by itself whether the bytes are UTF-8 or
    // GB18030; a name given there is binding.
    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("encoding");
        // Because an empty text marks a refusal, an input that decodes to no text at all cannot be
        // a row of this table.
        QTest::addColumn<QString>("text");  // empty: refused
        // In a refused row this is a word the error must hold. If it is empty too, the error must
        // name both encodings that were tried and the option that settles the matter.
        QTest::addColumn<QString>("readAs");
        // One entry for each line end inside the text, in order. The ends after the last line are
        // kept apart, in finalLineEnds.
        QTest::addColumn<QStringList>("lineEnds");
        QTest::addColumn<bool>("byteOrderMark");
        QTest::addColumn<QString>("finalLineEnds");
        // The last character lies beyond the BMP: four bytes in UTF-8 and two QChars in a QString,
        // so a reader that treats a QChar as a whole character would show up here.
        const QString two = QStringLiteral("第一段。\n第二段𠀀。");
        const QStringList lf{"\n"};
        const QStringList crlf{"\r\n"};
        // Qt on Windows has no ICU, and its own GB18030 codec reads a four-byte character beyond
        // the BMP wrongly (the check that the text encodes back to its bytes then refuses the
        // file), so the GB18030 rows keep to the BMP; the UTF-8 rows carry such a character.
        const QString twoInBmp = QStringLiteral("第一段。\n第二段。");
        QTest::newRow("UTF-8") << two.toUtf8() << QByteArray() << two << "UTF-8" << lf << false
                               << "";
        QTest::newRow("UTF-8, final line end")
            << (two + "\n").toUtf8() << QByteArray() << two << "UTF-8" << lf << false << "\n";
        // QString(two) makes a copy, since replace() changes its string in place and two is const.
        // The byte order mark must not appear in the text; it is reported by its flag alone.
        QTest::newRow("UTF-8 with BOM, CRLF")
            << QByteArray("\xEF\xBB\xBF" + QString(two).replace("\n", "\r\n").toUtf8() + "\r\n\r\n")
            << QByteArray() << two << "UTF-8" << crlf << true << "\r\n\r\n";
        // A line end before any text still belongs to the inside of the text, so it stays as "\n"
        // and has its entry in lineEnds.
        QTest::newRow("CRLF, line end first") << QByteArray("\r\nabc") << QByteArray() << "\nabc"
                                              << "UTF-8" << crlf << false << "";
        // Three lines have two ends between them, LF then CRLF. What follows "c" is one LF and one
        // CRLF, and it is kept as it stands, not made uniform.
        QTest::newRow("each line its own end")
            << QByteArray("a\nb\r\nc\n\r\n") << QByteArray() << "a\nb\nc"
            << "UTF-8" << QStringList{"\n", "\r\n"} << false << "\n\r\n";
        // The blank line makes two ends in a row, and the order matters: CRLF closes "a" and LF
        // closes the blank line.
        QTest::newRow("blank lines inside keep theirs")
            << QByteArray("a\r\n\nb") << QByteArray() << "a\n\nb"
            << "UTF-8" << QStringList{"\r\n", "\n"} << false << "";
        // A CR without an LF is no line end, not even as the last byte. It stays in the text and
        // is counted in neither list of ends.
        QTest::newRow("lone CR stays") << QByteArray("a\rb\r") << QByteArray() << "a\rb\r"
                                       << "UTF-8" << QStringList() << false << "";
        QTest::newRow("GB18030") << gb18030(twoInBmp) << QByteArray() << twoInBmp << "GB18030" << lf
                                 << false << "";
        QTest::newRow("GB18030, CRLF")
            << gb18030(QString(twoInBmp).replace("\n", "\r\n") + "\r\n") << QByteArray() << twoInBmp
            << "GB18030" << crlf << false << "\r\n";
        // The encoding is reported under the name the user gave, GBK, and not as the GB18030 that
        // detection would have told.
        QTest::newRow("GBK named") << gb18030(QStringLiteral("你好")) << QByteArray("GBK") << "你好"
                                   << "GBK" << QStringList() << false << "";
        // No second guess is made when an encoding is named: these bytes would be read as GB18030
        // if nothing were said, but as UTF-8 they are invalid and must be refused.
        QTest::newRow("UTF-8 named, GB18030 given")
            << gb18030(QStringLiteral("你好")) << QByteArray("UTF-8") << QString() << "UTF-8"
            << QStringList() << false << "";
        // No UTF-8 character starts with 0x80, and 0xFF is a lead byte in neither encoding. The
        // space also ends the \xFF escape; without it the letters a, b and c would be taken as
        // more hex digits.
        QTest::newRow("neither: stray bytes")
            << QByteArray("\x80\xFF abc") << QByteArray() << QString() << QString() << QStringList()
            << false << "";
        // The two characters take two bytes each, so three bytes hold one whole character and half
        // of the next. A reader that quietly dropped the half would lose text.
        QTest::newRow("neither: GB18030 cut short")
            << gb18030(QStringLiteral("你好")).left(3) << QByteArray() << QString() << QString()
            << QStringList() << false << "";
        // The length 4 is needed because QByteArray would otherwise stop at the first NUL. Byte
        // for byte this is valid UTF-8, NUL included, so a decoder alone would accept it and the
        // refusal must come from looking for NUL.
        QTest::newRow("NUL: UTF-16 without BOM")
            << QByteArray("a\0b\0", 4) << QByteArray() << QString() << "UTF-8" << QStringList()
            << false << "";
    }

    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoding);
        QFETCH(QString, text);
        QFETCH(QString, readAs);
        QFETCH(QStringList, lineEnds);
        QFETCH(bool, byteOrderMark);
        QFETCH(QString, finalLineEnds);
        const Result<InputText> input = decodeInput(bytes, encoding);
        // Refused rows end here, since a failed result has no text or form to compare.
        if (text.isEmpty()) {
            QVERIFY(!input.ok());
            if (readAs.isEmpty())
                QVERIFY2(input.error().contains("UTF-8") && input.error().contains("GB18030") &&
                             input.error().contains("--encoding"),
                         qPrintable(input.error()));
            else
                QVERIFY2(input.error().contains(readAs), qPrintable(input.error()));
            return;
        }
        // On failure this prints the reader's own reason, which a plain QVERIFY would hide.
        QVERIFY2(input.ok(), qPrintable(input.error()));
        QCOMPARE(input->text, text);
        QCOMPARE(input->encoding, readAs);
        QCOMPARE(input->lineEnds, lineEnds);
        QCOMPARE(input->byteOrderMark, byteOrderMark);
        QCOMPARE(input->finalLineEnds, finalLineEnds);
    }

    // What was read comes back in the same form, now in UTF-8.
    void encodingGivesTheFormBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("output");
        // A bare string literal streamed into a row becomes a QString, so values for a QByteArray
        // column have to be wrapped.
        QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("CRLF, two final")
            << QByteArray("a\r\nb\r\n\r\n") << QByteArray("a\r\nb\r\n\r\n");
        // The literal is split after the byte order mark because "a" is a hex digit: written in
        // one piece, \xBFa would be read as a single escape.
        QTest::newRow("BOM, none final") << QByteArray(
                                                "\xEF\xBB\xBF"
                                                "a\nb")
                                         << QByteArray(
                                                "\xEF\xBB\xBF"
                                                "a\nb");
        // The encoding is the part of the form that is not given back. The output is UTF-8 without
        // a byte order mark, as the input had none, while the CRLF stays.
        QTest::newRow("GB18030 to UTF-8")
            << gb18030(QStringLiteral("你好\r\n")) << QStringLiteral("你好\r\n").toUtf8();
        // The text between is "a\nb\nc". Its two inner ends come back as CRLF and LF from
        // lineEnds, and the final CRLF and LF come back unchanged.
        QTest::newRow("mixed, each line its own")
            << QByteArray("a\r\nb\nc\r\n\n") << QByteArray("a\r\nb\nc\r\n\n");
    }

    // A result with other lines than the input gets the ends most of the input's lines had.
    void resultOfOtherLinesGetsTheUsualEnd() {
        // The four lines have CRLF, CRLF and LF between them and CRLF at the end. The result below
        // has one inner end instead of three, so the ends cannot be paired line by line and the
        // commoner CRLF is used. The final CRLF is added although the result's text has none.
        const Result<InputText> input = decodeInput("a\r\nb\r\nc\nd\r\n", QByteArray());
        QVERIFY(input.ok());
        QCOMPARE(encodeOutput(QStringLiteral("x\ny"), *input), QByteArray("x\r\ny\r\n"));
    }

    // Passes the decoded text back unchanged, so the number of lines agrees with the input and
    // each line can take its own end again.
    void encodingGivesTheFormBack() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, output);
        const Result<InputText> input = decodeInput(bytes, QByteArray());
        QVERIFY2(input.ok(), qPrintable(input.error()));
        QCOMPARE(encodeOutput(input->text, *input), output);
    }

    // What Windows leaves to the program: "稿件/*.txt" stands for the files it matches.
    void wildcardsStandForTheFilesTheyMatch_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        // The matches are expected in code point order, 乙 (U+4E59) before 甲 (U+7532), although the
        // test creates 甲 first. The folder part of the pattern stays in front of each name.
        QTest::newRow("star") << "稿件/*.txt" << QStringList{"稿件/乙.txt", "稿件/甲.txt"};
        QTest::newRow("question mark") << "稿件/?.md" << QStringList{"稿件/丙.md"};
        // A pattern that matches nothing comes back as it was typed, so the caller still has a
        // name to complain about.
        QTest::newRow("no match") << "稿件/*.doc" << QStringList{"稿件/*.doc"};
        QTest::newRow("no wildcard") << "稿件/甲.txt" << QStringList{"稿件/甲.txt"};
        // The temporary folder holds one entry, the folder 稿件. It does not count as a match, so
        // the pattern comes back unchanged.
        QTest::newRow("folders are no files") << "*" << QStringList{"*"};
    }

    void wildcardsStandForTheFilesTheyMatch() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("稿件")));
        for (const char* file : {"稿件/甲.txt", "稿件/乙.txt", "稿件/丙.md"}) {
            QFile created(folder.filePath(QString::fromUtf8(file)));
            // Opening for writing is enough to create the empty file; QFile closes it when the
            // loop pass ends.
            QVERIFY(created.open(QIODevice::WriteOnly));
        }
        // The current folder belongs to the whole process, and the relative patterns are resolved
        // against it.
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        const QStringList matched = filesMatching(name);
        // Put back before the comparison, because a failing QCOMPARE returns from the slot at
        // once. Later tests would then run inside a folder that QTemporaryDir is about to delete,
        // and Windows does not delete a folder that is a process's current one.
        QDir::setCurrent(current);
        QCOMPARE(matched, files);
    }

    // In rows that expect an error the remaining columns are fillers, as the test returns before
    // it looks at them.
    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of it; empty: accepted
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("outDirectory");
        QTest::addColumn<QStringList>("files");
        // An empty command line is accepted and gives level 1, the default, with no files.
        QTest::newRow("nothing") << QStringList() << QString() << 1 << QString() << QStringList();
        // Options and files may be mixed. That --force and --encoding are accepted is all this row
        // shows of them; their values are not compared.
        QTest::newRow("all") << QStringList{"--level",    "3",   "--out", "o",    "--force",
                                            "--encoding", "GBK", "a.txt", "b.txt"}
                             << QString() << 3 << "o" << QStringList{"a.txt", "b.txt"};
        QTest::newRow("with =") << QStringList{"--level=2", "--out=o", "a"} << QString() << 2 << "o"
                                << QStringList{"a"};
        // After "--" a word that looks like an option is a file name.
        QTest::newRow("file after --") << QStringList{"--", "--force"} << QString() << 1
                                       << QString() << QStringList{"--force"};
        QTest::newRow("level 0") << QStringList{"--level", "0"} << "--level" << 0 << QString()
                                 << QStringList();
        // The option is the last word, so there is nothing left to take as its value, and the file
        // before it must not be taken instead.
        QTest::newRow("level without value")
            << QStringList{"a.txt", "--level"} << "缺少值" << 0 << QString() << QStringList();
        QTest::newRow("unknown option")
            << QStringList{"--quiet"} << "--quiet" << 0 << QString() << QStringList();
        QTest::newRow("unknown encoding") << QStringList{"--encoding", "klingon", "a"} << "klingon"
                                          << 0 << QString() << QStringList();
        // An output folder without files is refused, whereas an empty command line and a lone
        // --target or --report are accepted.
        QTest::newRow("out without files")
            << QStringList{"--out", "o"} << "--out" << 0 << QString() << QStringList();
    }

    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(int, level);
        QFETCH(QString, outDirectory);
        QFETCH(QStringList, files);
        const Result<Arguments> parsed = parseArguments(arguments);
        if (!error.isEmpty()) {
            QVERIFY(!parsed.ok());
            QVERIFY2(parsed.error().contains(error), qPrintable(parsed.error()));
            // The error has to fit on one line of the terminal.
            QVERIFY(!parsed.error().contains('\n'));
            return;
        }
        QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
        QCOMPARE(parsed->level, level);
        QCOMPARE(parsed->outDirectory, outDirectory);
        QCOMPARE(parsed->files, files);
    }

    void targetAndReportArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of it; empty: accepted
        QTest::addColumn<double>("target");  // below 0: none
        QTest::addColumn<QString>("report");
        QTest::newRow("neither") << QStringList{"a"} << QString() << -1.0 << QString();
        QTest::newRow("both") << QStringList{"--target", "15", "--report", "报告.csv", "a"}
                              << QString() << 15.0 << QStringLiteral("报告.csv");
        // The per cent sign may be written or left out: "7.5%" gives 7.5.
        QTest::newRow("with = and a per cent sign")
            << QStringList{"--target=7.5%", "--report=r.csv"} << QString() << 7.5 << "r.csv";
        // Zero is a real target and must stay distinct from no target at all, which is why
        // targetPercent is an optional and the column uses a negative number for none.
        QTest::newRow("nought") << QStringList{"--target", "0"} << QString() << 0.0 << QString();
        // The message must quote the value as typed, so that the user sees which word was refused.
        QTest::newRow("over 100") << QStringList{"--target", "101"} << "--target 的值“101”无效"
                                  << -1.0 << QString();
        // Written with "=", so the value cannot be mistaken for another option.
        QTest::newRow("negative") << QStringList{"--target=-1"} << "应为 0 到 100 的百分数" << -1.0
                                  << QString();
        QTest::newRow("not a number")
            << QStringList{"--target", "low"} << "“low”" << -1.0 << QString();
        QTest::newRow("target without value")
            << QStringList{"--target"} << "--target 缺少值" << -1.0 << QString();
        QTest::newRow("report without value")
            << QStringList{"a", "--report"} << "--report 缺少值" << -1.0 << QString();
    }
    void targetAndReportArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(double, target);
        QFETCH(QString, report);
        const Result<Arguments> parsed = parseArguments(arguments);
        if (!error.isEmpty()) {
            QVERIFY(!parsed.ok());
            QVERIFY2(parsed.error().contains(error), qPrintable(parsed.error()));
            return;
        }
        QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
        // Checks both ways: a target that was given is there, and one that was not given is absent
        // instead of being 0.
        QCOMPARE(parsed->targetPercent.has_value(), target >= 0);
        if (target >= 0) QCOMPARE(*parsed->targetPercent, target);
        QCOMPARE(parsed->reportPath, report);
    }

    // The target is held to the figure as it is told, with one decimal.
    void targetAgainstTheToldFigure_data() {
        QTest::addColumn<int>("repeated");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("meets");
        QTest::newRow("below") << 1 << 20 << 10.0 << true;
        QTest::newRow("equal") << 1 << 10 << 10.0 << true;
        QTest::newRow("told as equal") << 1001 << 10000 << 10.0 << true;  // 10.01 %
        QTest::newRow("above") << 1006 << 10000 << 10.0 << false;         // 10.06 %
        // One character in 10,000 is 0.01 %, told as 0.0 %. A target of zero is the exception to
        // the rounding rule and is not met while anything is repeated.
        QTest::newRow("nought wanted, one repeated") << 1 << 10000 << 0.0 << false;
        // There is no share to work out from zero characters. Such a file meets even a target of
        // zero, and the division by zero must be avoided.
        QTest::newRow("no text") << 0 << 0 << 0.0 << true;
    }
    void targetAgainstTheToldFigure() {
        QFETCH(int, repeated);
        QFETCH(int, total);
        QFETCH(double, target);
        QFETCH(bool, meets);
        RepeatFigures figures;
        figures.repeatedCharacters = repeated;
        figures.textCharacters = total;
        QCOMPARE(meetsTarget(figures, target), meets);
    }

    void reportAsSpreadsheetsRead() {
        // The rows are filled by position. In the first, 62 repeated of 1000 characters give 6.2
        // %. The second was measured but has no characters, so its rate has no value. In the
        // third, false says that nothing was measured.
        const QVector<ReportRow> rows = {
            {QStringLiteral("稿件/第一章.txt"), 3, 1200, 7300, true, 62, 1000, 3, 42, 2, 12, 2},
            {QStringLiteral("a,\"b\".txt"), 1, 10, 30, true, 0, 0, 0, 0, 0, 0, 0},
            {QStringLiteral("=cmd.txt"), 3, 5, 0, false, 0, 0, 0, 0, 0, 4, 1},
        };
        // The byte order mark makes spreadsheets read the file as UTF-8. A name with a comma or
        // quotes is quoted and its quotes are doubled; a leading "=" gets an apostrophe, so that
        // it is shown as text and not run as a formula. Without a measurement the last six fields
        // stay blank, even where the row holds 4 and 1; measured zeros are written as 0, with just
        // the rate blank.
        QCOMPARE(reportCsv(rows),
                 QByteArray("\xEF\xBB\xBF") +
                     QStringLiteral(
                         "文件,等级,字符数,已提交字符,重复率,重复处数,保护处数,还原句数,中级句数,"
                         "高级句数\r\n"
                         "稿件/第一章.txt,3,1200,7300,6.2%,3,42,2,12,2\r\n"
                         "\"a,\"\"b\"\".txt\",1,10,30,,0,0,0,0,0\r\n"
                         "'=cmd.txt,3,5,0,,,,,,\r\n")
                         .toUtf8());
    }

    void helpIsInBothLanguages() {
        QVERIFY(parseArguments({"--help"})->help);
        const QString usage = usageText();
        // Among the parts are the exit statuses 130 and 4, the same numbers the summary tests
        // below expect from exitStatus. A status that changes there has to change in the help as
        // well.
        for (const char* part : {"用法：quenvaro-cli", "Usage: quenvaro-cli", "--level", "--out",
                                 "--force", "--encoding", "GB18030", "130", "--target", "--report",
                                 "4 有文件到 3 级仍高于 --target（或有句子到高级去重仍未达标）"})
            QVERIFY2(usage.contains(QString::fromUtf8(part)), part);
    }

    void progressLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<double>("secondsLeft");
        // Zero means that the width is unknown or unlimited, and the line is not shortened.
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");
        const QString name = QStringLiteral("文章3.txt");
        const QString longName = QStringLiteral("一篇名字相当长的文章.txt");
        // 330 seconds are five and a half minutes and are told as 6.
        QTest::newRow("the example")
            << name << 2 << 3 << 330.0 << 0
            << "[3/12] 文章3.txt 第 4/9 步 第 2/3 段 · 已提交 48,210 字符 · 约剩 6 分钟";
        // With a single piece the part about pieces is left out. 40.2 seconds become 41, as the
        // time is rounded up.
        QTest::newRow("one piece, seconds")
            << name << 1 << 1 << 40.2 << 0
            << "[3/12] 文章3.txt 第 4/9 步 · 已提交 48,210 字符 · 约剩 41 秒";
        // 7500 seconds are 2 hours and 300 seconds, so 5 minutes remain after the hours.
        QTest::newRow("hours")
            << name << 1 << 1 << 7500.0 << 0
            << "[3/12] 文章3.txt 第 4/9 步 · 已提交 48,210 字符 · 约剩 2 小时 5 分钟";
        // A negative time means that no estimate exists yet, and the line then ends after the
        // character count.
        QTest::newRow("not yet known")
            << name << 1 << 1 << -1.0 << 0 << "[3/12] 文章3.txt 第 4/9 步 · 已提交 48,210 字符";
        // A Chinese character takes two columns. With the time left the line is 60 columns wide,
        // and without it 47, which fits into 50.
        QTest::newRow("narrow terminal: the time left gives way to the name")
            << name << 1 << 1 << 40.2 << 50 << "[3/12] 文章3.txt 第 4/9 步 · 已提交 48,210 字符";
        // At 45 columns the 47 of the row above are too many. Without the count 26 are left, so
        // the name need not be cut.
        QTest::newRow("narrower: the count gives way, the name stays whole")
            << name << 1 << 1 << 40.2 << 45 << "[3/12] 文章3.txt 第 4/9 步";
        QTest::newRow("a long name is cut in its middle, before its extension")
            << longName << 1 << 1 << -1.0 << 60
            << "[3/12] 一篇名字…长的文章.txt 第 4/9 步 · 已提交 48,210 字符";
        QTest::newRow("a name without an extension is cut in its middle")
            << QStringLiteral("一篇名字相当长的文章") << 1 << 1 << -1.0 << 55
            << "[3/12] 一篇名字…的文章 第 4/9 步 · 已提交 48,210 字符";
    }

    void progressLine() {
        QFETCH(QString, name);
        QFETCH(int, piece);
        QFETCH(int, pieces);
        QFETCH(double, secondsLeft);
        QFETCH(int, columns);
        QFETCH(QString, line);
        BatchPosition position;
        position.filesDone = 3;
        position.filesTotal = 12;
        position.fileName = name;
        position.run.hop = 4;
        position.run.hops = 9;
        position.run.piece = piece;
        position.run.pieces = pieces;
        position.charactersSent = 48210;
        position.secondsLeft = secondsLeft;
        // The qualified name is needed, because inside the class progressLine means this slot,
        // which hides the free function.
        const QString shown = quenvaro::progressLine(position, columns);
        QCOMPARE(shown, line);
        // The line must be narrower than the terminal, not equal to it: a line that fills the last
        // column can wrap, and a wrapped progress line can no longer be overwritten in place.
        if (columns > 0) QVERIFY(displayWidth(shown) < columns);
    }

    // The count is rounded up and is never below one, even for no characters. Taking the limit
    // from pieceCharacters() keeps the test right when the limit changes.
    void piecesAreEstimatedFromTheLimit() {
        QCOMPARE(estimatedPieces(0), qint64(1));
        QCOMPARE(estimatedPieces(pieceCharacters()), qint64(1));
        QCOMPARE(estimatedPieces(pieceCharacters() + 1), qint64(2));
    }

    void terminalText() {
        // Two letters take one column each and three Chinese characters two each: 2 + 6 = 8. The
        // last one is two QChars, so adding up QChars would give 10.
        QCOMPARE(displayWidth(QStringLiteral("ab文章𠀀")), 8);
        // The escape character would start a terminal command, here one that clears the screen,
        // and a CR would let later text overwrite the line. Both are written out, as is the
        // control character U+0085, while tabs and line feeds pass.
        QCOMPARE(printable(QStringLiteral("a\x1b[2Jb\tc\nd\re\u0085")),
                 QStringLiteral("a\\x1B[2Jb\tc\nd\\x0De\\x85"));
        // A name shows in the order it is stored in, on one line.
        QCOMPARE(printableName(QStringLiteral("报告\u202Etxt.exe\n\t\u2066")),
                 QStringLiteral("报告\\u202Etxt.exe\\x0A\\x09\\u2066"));
        // The accent U+0301 combines with the "e" before it and takes no column of its own: 1 + 0
        // + 2 = 3.
        QCOMPARE(displayWidth(QStringLiteral("e\u0301文")), 3);
        QCOMPARE(groupedCount(1234567), QStringLiteral("1,234,567"));
    }

    void errorsThatFailEveryRequest_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("stops");
        // These codes end the whole batch, since the next request would meet the same error. An
        // example is 54004, told elsewhere as an exhausted balance.
        for (const char* code : {"52003", "54001", "54004", "58000", "58002", "58003", "90107"})
            QTest::newRow(code) << code << true;
        // After these the batch may go on: 54003, for one, says that requests came too fast. An
        // error without a code does not stop the batch either.
        for (const char* code : {"52001", "52002", "54003", "54005", "58001", "20003", ""})
            QTest::newRow(*code ? code : "none") << code << false;
    }

    void errorsThatFailEveryRequest() {
        QFETCH(QString, code);
        QFETCH(bool, stops);
        QCOMPARE(failsEveryRequest(code), stops);
    }

    void summary_data() {
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("status");
        QTest::newRow("all done") << 0 << 0 << false << false
                                  << "完成：改写 3 个，跳过 1 个，失败 0 个；已提交 12,345 字符"
                                  << 0;
        QTest::newRow("one failed")
            << 1 << 0 << false << false
            << "完成：改写 3 个，跳过 1 个，失败 1 个；已提交 12,345 字符" << 1;
        // The clause 未处理 appears when files are left over. The line then opens with 已停止 instead of
        // 完成, and the status is that of a failure.
        QTest::newRow("stopped")
            << 1 << 2 << true << false
            << "已停止：改写 3 个，跳过 1 个，失败 1 个，未处理 2 个；已提交 12,345 字符" << 1;
        // 130 is the shell's convention for a program ended by Ctrl+C: 128 plus signal number 2.
        // It applies although no file has failed.
        QTest::newRow("interrupted")
            << 0 << 2 << false << true
            << "已中断：改写 3 个，跳过 1 个，失败 0 个，未处理 2 个；已提交 12,345 字符" << 130;
    }

    void summaryWithFigures_data() {
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("aboveTarget");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("status");
        QTest::newRow("met")
            << 0 << 0 << "完成：改写 3 个，跳过 1 个，失败 0 个；已提交 12,345 字符；重复率 6.2%"
            << 0;
        QTest::newRow("above at level 3")
            << 0 << 2
            << "完成：改写 3 个，跳过 1 个，失败 0 个；已提交 12,345 字符；重复率 6.2%；2 个到 3 "
               "级仍高于目标"
            << 4;
        // Both conditions hold here. The line tells both, but there is one exit status to give,
        // and the failure's 1 wins over the 4 for a missed target.
        QTest::newRow("a failure comes first")
            << 1 << 2
            << "完成：改写 3 个，跳过 1 个，失败 1 个；已提交 12,345 字符；重复率 6.2%；2 个到 3 "
               "级仍高于目标"
            << 1;
    }
    void summaryWithFigures() {
        QFETCH(int, failed);
        QFETCH(int, aboveTarget);
        QFETCH(QString, line);
        QFETCH(int, status);
        BatchOutcome outcome;
        outcome.rewritten = 3;
        outcome.skipped = 1;
        outcome.failed = failed;
        outcome.charactersSent = 12345;
        outcome.textCharacters = 1000;
        // 62 of 1000 characters are the 6.2 % in the expected lines.
        outcome.repeatedCharacters = 62;
        outcome.aboveTarget = aboveTarget;
        QCOMPARE(summaryLine(outcome), line);
        QCOMPARE(exitStatus(outcome), status);
    }

    void summary() {
        QFETCH(int, failed);
        QFETCH(int, left);
        QFETCH(bool, stopped);
        QFETCH(bool, interrupted);
        QFETCH(QString, line);
        QFETCH(int, status);
        // No text or repeated characters are set here, and so the expected lines end without the
        // repeat rate that summaryWithFigures asks for.
        BatchOutcome outcome;
        outcome.rewritten = 3;
        outcome.skipped = 1;
        outcome.failed = failed;
        outcome.left = left;
        outcome.stopped = stopped;
        outcome.interrupted = interrupted;
        outcome.charactersSent = 12345;
        QCOMPARE(summaryLine(outcome), line);
        QCOMPARE(exitStatus(outcome), status);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the code moc makes for a class with Q_OBJECT that is defined in a source file instead of a
// header.
QTEST_GUILESS_MAIN(CliPartsTest)
#include "test_cli_parts.moc"
