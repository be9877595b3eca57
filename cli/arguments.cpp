/*
 * Turns the command line into an Arguments value, or into a failure with a one-line message, and
 * holds the text of --help. parseArguments goes through the list once, from left to right, trying
 * each argument as a flag or as an option with a value. For the latter takeValue finds the value,
 * in the same argument or in the next, and moves the loop's index past what it used. Values are
 * checked as they are met, so the first bad one ends the parsing; the rule that ties --out to
 * files has to wait for the whole list. Paths are stored as typed.
 */
#include "cli/arguments.h"

#include <QTextCodec>

#include "rewrite/protect.h"

namespace quenvaro {
namespace {

using Parsed = Result<Arguments>;

// "--name=value" or "--name value": whether the argument is that option, and its value.
struct OptionValue {
    // Kept apart from the value, because "--out=" is the option given with an empty value, which
    // must be reported as missing and not passed on as an unknown option.
    bool given = false;
    QString value;
    // Lets the caller declare and test in one if. It tells whether the option matched, not whether
    // its value is usable, so each caller tests for an empty value first.
    explicit operator bool() const { return given; }
};

// In the form "--level 2" the index is moved onto the "2", and the caller's loop then steps over
// it. The next argument is taken whatever it looks like: "--out --force" names a folder called
// "--force". At the end of the list the value is left empty.
OptionValue takeValue(const QString& argument, const char* name, const QStringList& arguments,
                      int& index) {
    const QString option = QString::fromLatin1(name);
    if (argument == option)
        return {true, index + 1 < arguments.size() ? arguments[++index] : QString()};
    // The equals sign is part of the comparison, so "--levels=2" is not taken for --level. All
    // that follows the first one is the value: "--out=a=b" gives "a=b".
    if (argument.startsWith(option + QLatin1Char('=')))
        return {true, argument.mid(option.size() + 1)};
    // No match leaves the index alone, so the next option can be tried on the same argument.
    return {};
}

// Serves both ways of giving no value: the option as the last argument, and an equals sign with
// nothing after it.
Parsed missingValue(const char* option) {
    return Parsed::failure(QStringLiteral("选项 %1 缺少值").arg(QString::fromLatin1(option)));
}

}  // namespace

// Expects the list without the program's name, which would otherwise count as a file. When an
// option is repeated the last one holds, while files add up in the order given.
Parsed parseArguments(const QStringList& arguments) {
    Arguments parsed;
    bool optionsEnded = false;
    // takeValue may move the index inside the body, so one pass can use up two arguments.
    for (int index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // Files and options may be mixed in any order. A lone "-" counts as an option here and
        // ends as an unknown one.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            parsed.files << argument;
            continue;
        }
        // The marker itself is not kept. After it a name such as "-notes.txt" can be given as a
        // file.
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Only noted: parsing goes on, and a mistake further along still makes the whole result a
        // failure.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            parsed.help = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            parsed.version = true;
            continue;
        }
        // Flags are compared whole, so short ones cannot be joined: "-rh" matches nothing and is
        // refused as unknown.
        if (argument == QLatin1String("-r") || argument == QLatin1String("--recursive")) {
            parsed.recursive = true;
            continue;
        }
        if (argument == QLatin1String("--force")) {
            parsed.force = true;
            continue;
        }
        if (argument == QLatin1String("--yes")) {
            parsed.yes = true;
            continue;
        }
        if (argument == QLatin1String("--dry-run")) {
            parsed.dryRun = true;
            continue;
        }
        if (const OptionValue level = takeValue(argument, "--level", arguments, index)) {
            if (level.value.isEmpty()) return missingValue("--level");
            // Compared as text, so "01" and "+2" are refused though they would read as numbers.
            // Past this test toInt cannot fail.
            if (level.value != QLatin1String("1") && level.value != QLatin1String("2") &&
                level.value != QLatin1String("3"))
                return Parsed::failure(
                    QStringLiteral("--level 的值“%1”无效，应为 1、2 或 3").arg(level.value));
            parsed.level = level.value.toInt();
            continue;
        }
        if (const OptionValue out = takeValue(argument, "--out", arguments, index)) {
            if (out.value.isEmpty()) return missingValue("--out");
            parsed.outDirectory = out.value;
            continue;
        }
        if (const OptionValue encoding = takeValue(argument, "--encoding", arguments, index)) {
            if (encoding.value.isEmpty()) return missingValue("--encoding");
            // The codec is looked up only to check the name. Qt owns the object, so it is not
            // deleted here, and it is the name that is stored.
            if (!QTextCodec::codecForName(encoding.value.toLatin1()))
                return Parsed::failure(
                    QStringLiteral("--encoding 的值“%1”不是已知的编码，例如 UTF-8、GB18030")
                        .arg(encoding.value));
            parsed.encoding = encoding.value.toLatin1();
            continue;
        }
        if (const OptionValue target = takeValue(argument, "--target", arguments, index)) {
            if (target.value.isEmpty()) return missingValue("--target");
            QString number = target.value;
            // Takes off one percent sign: "15%" and "15" both give 15, while "15%%" leaves "15%",
            // which is not a number and is refused.
            if (number.endsWith(QLatin1Char('%'))) number.chop(1);
            bool valid = false;
            const double percent = number.toDouble(&valid);
            if (!valid || !(percent >= 0 && percent <= 100))
                return Parsed::failure(
                    QStringLiteral("--target 的值“%1”无效，应为 0 到 100 的百分数，例如 15")
                        .arg(target.value));
            // A target of 0 is a real request; the optional keeps it apart from no target at all.
            parsed.targetPercent = percent;
            continue;
        }
        // Writes the same field as --protect, so of the two options the later one on the line
        // decides.
        if (argument == QLatin1String("--no-protect")) {
            parsed.protect = QStringLiteral("off");
            continue;
        }
        if (const OptionValue protect = takeValue(argument, "--protect", arguments, index)) {
            if (protect.value.isEmpty()) return missingValue("--protect");
            // The parsed kinds serve only to find unknown names; the field keeps the list as it
            // was typed.
            const ParsedKinds kinds = parseProtectKinds(protect.value);
            if (!kinds.unknown.isEmpty())
                return Parsed::failure(
                    QStringLiteral("--protect 的值“%1”无效：可用 numbers、citations、formulas、"
                                   "latin、links、titles，以逗号分隔，或 off")
                        .arg(protect.value));
            parsed.protect = protect.value;
            continue;
        }
        if (const OptionValue glossary = takeValue(argument, "--glossary", arguments, index)) {
            if (glossary.value.isEmpty()) return missingValue("--glossary");
            parsed.glossaryPath = glossary.value;
            continue;
        }
        if (const OptionValue report = takeValue(argument, "--report", arguments, index)) {
            if (report.value.isEmpty()) return missingValue("--report");
            // Whether the file can be written is not looked at here; a path that cannot be used
            // gets past the parser.
            parsed.reportPath = report.value;
            continue;
        }
        // Reached by whatever starts with a dash and matched nothing above, "--force=yes"
        // included, since flags take no value.
        return Parsed::failure(QStringLiteral("未知选项“%1”，用 --help 查看用法").arg(argument));
    }
    // Checked after the loop because the files may follow --out on the line. With --help or
    // --version the combination passes, as those need no files.
    if (!parsed.help && !parsed.version && parsed.files.isEmpty() && !parsed.outDirectory.isEmpty())
        return Parsed::failure(QStringLiteral("--out 只用于文件；不给文件时结果写到标准输出"));
    return Parsed::success(parsed);
}

// The Chinese half comes first, then the English one with the same content. A new option or a
// changed rule has to be written into both, and the exit statuses they list have to agree with the
// ExitStatus values in the header.
QString usageText() {
    // The pieces are joined by the compiler into one constant, so each line needs its own "\n".
    // The percent signs stand as they are, since arg() is not called on this text.
    return QStringLiteral(
        "用法：quenvaro-cli [--level 1|2|3] [--out 目录] [-r] [--force] [--encoding 编码]\n"
        "                   [--target 百分数] [--report 报告.csv] [--yes] [--dry-run]\n"
        "                   [--protect 种类,… | --no-protect] [--glossary 术语表.txt]\n"
        "                   [文件或文件夹…]\n"
        "\n"
        "把每个文件经同一条机器翻译链去重，结果写到“文件名.去重.扩展名”（文章.txt →\n"
        "文章.去重.txt，论文.docx → 论文.去重.docx），放在输入旁边或 --out 指定的目录里。\n"
        "文件夹代表其中的 .txt 和 Word 文件（.docx、.docm、.dotx、.dotm；按名称排序，不含\n"
        ".去重 输出）。不给文件时，从标准输入读取文本，把结果写到标准输出。设置与窗口程序\n"
        "相同（环境变量、设置文件），运行前同样检查版本。\n"
        "\n"
        "  --level N      去重等级：1 简单（3 次翻译，默认）、2 中级（5 次）、3 高级（9 次）\n"
        "  --out 目录     结果写到这个目录（不存在时创建），文件夹里的相对路径保持不变\n"
        "  -r             文件夹的子文件夹也处理\n"
        "  --force        输出已存在且比输入新的文件也重做（默认跳过，除非它是按别的等级或\n"
        "                 --target 得到的）\n"
        "  --encoding 名  输入的编码，例如 GB18030；默认 UTF-8，不是有效 UTF-8 时按 GB18030\n"
        "  --target 百分数  结果的重复率（连续 match_chars 字以上与原文相同的字所占比例）\n"
        "                 高于它时，仍有连续相同的句子单独从原句起用下一等级重做，\n"
        "                 最高到 3 级；已经不重复的句子保留\n"
        "  --report 文件  把每个文件的等级、字符数、已提交字符、重复率、重复处数、保护处数、\n"
        "                 还原句数和中级、高级去重的句数写成 CSV\n"
        "  --protect 种类  每次翻译都原样保留的内容：numbers（数字）、citations（引用标号）、\n"
        "                 formulas（公式）、latin（英文术语）、links（链接与邮箱）、\n"
        "                 titles（书名号内文字），以逗号分隔；默认前五种\n"
        "  --no-protect   不保护任何内容，文本原样提交\n"
        "  --glossary 文件  术语表：UTF-8 文本，每行一个术语，出现处一律原样保留\n"
        "  --yes          预计字符数超出本月剩余免费额度时也照常去重（不加则不发送并退出）\n"
        "  --dry-run      列出每个文件预计提交的字符数，再给出合计与本月额度；不发送任何\n"
        "                 翻译，也不需要账户\n"
        "  --version      显示版本\n"
        "  --help         显示本说明\n"
        "\n"
        "已得到的译文保存在本机的数据库里，同样的文本不再提交；本月用量只计本机提交的\n"
        "字符，同一账户在别处的用量看不到。\n"
        "\n"
        "退出状态：0 全部完成或跳过；1 有文件失败（或文件夹无法读取）；\n"
        "2 用法错误（包括 --report 的文件无法写入）；3 版本检查未通过；\n"
        "4 有文件到 3 级仍高于 --target（或有句子到高级去重仍未达标）；\n"
        "5 没有设置翻译服务的账户；\n"
        "6 预计超出本月免费额度而未加 --yes；130 被 Ctrl-C 中断（已完成的文件保留）。\n"
        "\n"
        "Usage: quenvaro-cli [--level 1|2|3] [--out DIR] [-r] [--force] [--encoding NAME]\n"
        "                    [--target PCT] [--report FILE.csv] [--yes] [--dry-run]\n"
        "                    [--protect KIND,... | --no-protect] [--glossary FILE.txt]\n"
        "                    [FILE|FOLDER...]\n"
        "\n"
        "Rewords each FILE through the same chain of machine translations as the window\n"
        "program and writes the result to NAME.去重.EXT (文章.txt -> 文章.去重.txt,\n"
        "论文.docx -> 论文.去重.docx), beside the input or in DIR. A FOLDER stands for its\n"
        ".txt and Word files (.docx .docm .dotx .dotm), by name, without their .去重\n"
        "outputs. With no FILE, reads standard input and writes the result to standard\n"
        "output. Uses the window program's settings (environment, settings file) and\n"
        "passes the same version check first.\n"
        "\n"
        "  --level N      level: 1 simple (3 translations, default), 2 (5), 3 (9)\n"
        "  --out DIR      write the results into DIR (created when missing), keeping the\n"
        "                 paths inside a FOLDER\n"
        "  -r             descend into the subfolders of a FOLDER\n"
        "  --force        redo files whose output exists and is newer than the input\n"
        "                 (by default they are skipped, unless another level or\n"
        "                 --target made them)\n"
        "  --encoding NAME  the inputs' encoding, such as GB18030; by default UTF-8, and\n"
        "                 GB18030 for a file that is not valid UTF-8\n"
        "  --target PCT   while a result repeats more than PCT % of its original (runs of\n"
        "                 match_chars characters), its sentences that still repeat go\n"
        "                 alone from their source through the next level, up to level\n"
        "                 3; the sentences that pass stay\n"
        "  --report FILE  write each file's level, characters, characters sent, 重复率,\n"
        "                 runs, items protected, sentences put back and the sentences sent\n"
        "                 to levels 2 and 3 as CSV\n"
        "  --protect KINDS  what every hop must hand back exactly: numbers, citations,\n"
        "                 formulas, latin, links, titles, separated by commas; by default\n"
        "                 the first five\n"
        "  --no-protect   protect nothing: the text goes as it is\n"
        "  --glossary FILE  terms kept exactly wherever they occur: UTF-8, one a line\n"
        "  --version      show the version\n"
        "  --yes          go on when the estimate passes what is left of the month's\n"
        "                 free characters (without it nothing is sent)\n"
        "  --dry-run      list each file's estimate, then the total and the month's\n"
        "                 count; send nothing, and need no account\n"
        "  --help         show this text\n"
        "\n"
        "Answers already received are kept in a database on this computer and not paid\n"
        "for again. The month's count is this computer's only: the same account used\n"
        "elsewhere is not seen.\n"
        "\n"
        "Exit status: 0 all rewritten or skipped; 1 some failed (or a folder could not\n"
        "be read); 2 usage error, or a --report file that cannot be written; 3 the\n"
        "version check did not pass; 4 some file stayed above --target at level 3\n"
        "(or has a sentence that met no level);\n"
        "5 no translation account is set; 6 the estimate passes the month's free\n"
        "characters and --yes was not given; 130 stopped by Ctrl-C (finished files stay).\n");
}

}  // namespace quenvaro
