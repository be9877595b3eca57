// The translation client: how a request is encoded and signed, how an answer is read, and one
// real round trip to the stand-in service for each way the answer can arrive.
#include <QEventLoop>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTimer>
#include <QtTest>
#include <map>
#include <vector>

#include "fixture.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "rewrite/client.h"
#include "rewrite/translation.h"

using namespace quenvaro;
using quenvaro::testing::Service;

namespace {

// Serves as the base for building addresses and is not requested by any test here.
const QString kBase = QStringLiteral("http://127.0.0.1:1/api/trans/vip/translate");

// The query fields of a request address, in the order they were written.
QList<QPair<QByteArray, QByteArray>> queryFields(const QByteArray& url) {
    QList<QPair<QByteArray, QByteArray>> fields;
    // The fields begin after the first "?". Without one, indexOf gives -1 and the whole input is
    // read as fields.
    const int question = url.indexOf('?');
    for (const QByteArray& field : url.mid(question + 1).split('&')) {
        // Splitting at the first "=" is enough, since an encoded value holds neither "=" nor "&".
        // The values are returned still encoded.
        const int equals = field.indexOf('=');
        fields.append({field.left(equals), field.mid(equals + 1)});
    }
    return fields;
}

// Form decoding as the service does it: "+" is a space, then %XX are bytes.
QByteArray formDecode(QByteArray encoded) {
    // The order matters: decoding %XX first would turn "%2B" into a "+", which the replacement
    // would then wrongly make a space. The argument is taken by value because replace() changes
    // it.
    return QByteArray::fromPercentEncoding(encoded.replace('+', ' '));
}

}  // namespace

// The first tests call the pure functions for encoding, signing, drawing the salt and reading an
// answer. The later ones create a Service, which runs a test server on this machine, and send real
// requests to it. They create it before they call translate(), which takes its address and
// credentials from the settings.
class TestClient : public QObject {
    Q_OBJECT

  private slots:
    void formEncodeKnownValues_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("kept set") << QByteArray("AZaz09_.-~") << QByteArray("AZaz09_.-~");
        QTest::newRow("space is plus") << QByteArray("a b") << QByteArray("a+b");
        // Characters with a meaning in a query are written as %XX, while the spaces between them
        // become "+". The text's own plus sign is therefore %2B and cannot be confused with a
        // space.
        QTest::newRow("reserved") << QByteArray("+ & = % /") << QByteArray("%2B+%26+%3D+%25+%2F");
        QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a%0Ab");
        // CR and LF are encoded one by one; the pair is not reduced to a single line end.
        QTest::newRow("carriage return") << QByteArray("a\r\nb") << QByteArray("a%0D%0Ab");
        QTest::newRow("chinese") << QStringLiteral("你好").toUtf8()
                                 << QByteArray("%E4%BD%A0%E5%A5%BD");
        // Encoding works on bytes, not on characters, so one emoji gives four %XX groups.
        QTest::newRow("4-byte emoji") << QStringLiteral("😀").toUtf8() << QByteArray("%F0%9F%98%80");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void formEncodeKnownValues() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, encoded);
        QCOMPARE(formEncode(utf8), encoded);
    }

    // Every byte value: exactly A-Z a-z 0-9 _ . - ~ pass through, the space is "+", the rest
    // is %XX in upper case.
    void formEncodeKeepsExactlyTheUnreservedSet() {
        const QByteArray kept =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~";
        // The counter is an int, because a char could not reach 256 and the loop would not end.
        for (int value = 0; value < 256; ++value) {
            // Values from 128 up turn negative where char is signed. The expected hex digits are
            // therefore made from value and not from byte.
            const char byte = char(value);
            QByteArray expected;
            if (byte == ' ')
                expected = "+";
            else if (kept.contains(byte))
                expected = QByteArray(1, byte);
            else
                expected = "%" + QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
            // The message gives the number of the byte, since many of the 256 cannot be printed.
            QVERIFY2(formEncode(QByteArray(1, byte)) == expected,
                     qPrintable(QStringLiteral("byte %1").arg(value)));
        }
    }

    void md5HexKnownValues_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("digest");
        // The digest of no bytes at all is a fixed value too, so empty input has to yield 32
        // digits and not an empty string.
        QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    }
    void md5HexKnownValues() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, digest);
        QCOMPARE(md5Hex(bytes), digest);
    }

    // The expected signs were computed with printf '%s' APPID TEXT SALT SECRET | md5sum.
    void requestUrlKnownValues_data() {
        QTest::addColumn<QString>("appid");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("salt");
        QTest::addColumn<QByteArray>("query");
        // Salt and sign come last, and the sign covers appid, text, salt and secret joined without
        // separators. The secret itself does not appear in the query.
        QTest::newRow("ascii word")
            << "2015063000000001"
            << "12345678"
            << "apple"
            << "en"
            << "zh" << 1435660288
            << QByteArray(
                   "q=apple&from=en&to=zh&appid=2015063000000001&salt=1435660288"
                   "&sign=f89f9594663708c1605f3d736d01d2d4");
        // Signed over "a b", sent as "a+b".
        QTest::newRow("space signed raw")
            << "20261218000000001"
            << "StandinSecretKey0000"
            << "a b"
            << "zh"
            << "en" << 32768
            << QByteArray(
                   "q=a+b&from=zh&to=en&appid=20261218000000001&salt=32768"
                   "&sign=153a28de99483b221e3bffc5813fb15e");
        // 65536 is the highest salt drawSalt can give. The sign is taken over the six UTF-8 bytes
        // of the text, not over its eighteen encoded ones.
        QTest::newRow("chinese at the top salt")
            << "20261218000000001"
            << "StandinSecretKey0000"
            << "你好"
            << "zh"
            << "en" << 65536
            << QByteArray(
                   "q=%E4%BD%A0%E5%A5%BD&from=zh&to=en&appid=20261218000000001&salt=65536"
                   "&sign=fdde04e3b05c7044129bae811402553b");
        // An empty text keeps its field, "q=", and is signed like any other.
        QTest::newRow("empty text") << "20261218000000001"
                                    << "StandinSecretKey0000"
                                    << ""
                                    << "zh"
                                    << "en" << 65536
                                    << QByteArray(
                                           "q=&from=zh&to=en&appid=20261218000000001&salt=65536"
                                           "&sign=6290481eb9666cc6d1f3150c66ba0b38");
    }
    void requestUrlKnownValues() {
        QFETCH(QString, appid);
        QFETCH(QString, secret);
        QFETCH(QString, words);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, salt);
        QFETCH(QByteArray, query);
        // Compares the address byte by byte, so the order of the fields is part of what is fixed
        // here.
        QCOMPARE(requestUrl(kBase, appid, secret, words, from, to, salt),
                 kBase.toUtf8() + "?" + query);
    }

    // Texts full of separators still give six fields in order, q decodes back to the text and
    // the sign covers the raw UTF-8 text.
    void requestUrlFieldsSurviveAwkwardText_data() {
        QTest::addColumn<QString>("words");
        // Unencoded, this text would add a second from and sign to the query, and the "#" would
        // cut off whatever follows it.
        QTest::newRow("separators") << QStringLiteral("a&from=de&sign=0 + b=c?d#e");
        QTest::newRow("lines") << QStringLiteral("第一行\n第二行\r\n第三行");
        // Holds a literal per cent sign, which must become %25 or it would be taken as the start
        // of an escape, next to the four marks that pass unchanged.
        QTest::newRow("percent and emoji") << QStringLiteral("100% 😀 / ~_.-");
    }
    void requestUrlFieldsSurviveAwkwardText() {
        QFETCH(QString, words);
        const QString appid = QStringLiteral("20261218000000001");
        const QString secret = QStringLiteral("StandinSecretKey0000");
        const QByteArray url = requestUrl(kBase, appid, secret, words, "zh", "jp", 40000);
        const auto fields = queryFields(url);
        // Stops the test before the indexing below if a field is missing, as a failing QCOMPARE
        // returns from the slot.
        QCOMPARE(fields.size(), 6);
        const QByteArrayList keys = {"q", "from", "to", "appid", "salt", "sign"};
        for (int i = 0; i < keys.size(); ++i) QCOMPARE(fields[i].first, keys[i]);
        // Decoding the way the service does it has to give back the exact text, line ends
        // included.
        QCOMPARE(QString::fromUtf8(formDecode(fields[0].second)), words);
        QCOMPARE(fields[1].second, QByteArray("zh"));
        QCOMPARE(fields[2].second, QByteArray("jp"));
        QCOMPARE(fields[3].second, appid.toUtf8());
        QCOMPARE(fields[4].second, QByteArray("40000"));
        const QByteArray sign = fields[5].second;
        // The test server's own sign function computes the expected value from the raw text, so a
        // mistake in the client's signing is not repeated on this side.
        QCOMPARE(sign,
                 QByteArray::fromStdString(standin::sign(appid.toStdString(), words.toStdString(),
                                                         "40000", secret.toStdString())));
        // The digits must be in lower case: 32 of them, for the 16 bytes of an MD5 digest.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(QString::fromLatin1(sign))
                    .hasMatch());
    }

    void anotherSaltGivesAnotherSign() {
        // Takes the sixth field, the sign, with everything but the salt held fixed.
        const auto signFor = [](int salt) {
            return queryFields(requestUrl(kBase, "20261218000000001", "StandinSecretKey0000",
                                          QStringLiteral("你好"), "zh", "en", salt))
                .at(5)
                .second;
        };
        QVERIFY(signFor(40000) != signFor(40001));
    }

    // 2 000 000 draws over 32 769 values: every value, both ends included, turns up about 61
    // times; a missing value, one outside the range or a lopsided count is a broken draw.
    void drawSaltCoversTheWholeRangeEvenly() {
        constexpr int kLow = 32768, kHigh = 65536, kDraws = 2000000;
        // Both ends belong to the range, hence the + 1: 65536 - 32768 + 1 = 32,769 counters, the
        // first one for 32768.
        std::vector<int> counts(kHigh - kLow + 1, 0);
        int outside = 0;
        for (int i = 0; i < kDraws; ++i) {
            const int salt = drawSalt();
            // A value outside the range is counted apart, as it would otherwise write beyond the
            // counters.
            if (salt < kLow || salt > kHigh)
                ++outside;
            else
                ++counts[size_t(salt - kLow)];
        }
        QCOMPARE(outside, 0);
        QVERIFY(counts.front() > 0);
        // The upper end gets its own check because a draw that leaves out its upper bound would
        // never reach 65536.
        QVERIFY(counts.back() > 0);
        for (size_t i = 0; i < counts.size(); ++i) {
            // Around the mean of 61 the counts of a fair draw spread by about 8, the square root
            // of the mean. 15 lies almost six such steps below and 150 more than eleven above, so
            // a fair draw practically never fails here, while a strongly uneven one does.
            QVERIFY2(
                counts[i] >= 15 && counts[i] <= 150,
                qPrintable(
                    QStringLiteral("salt %1 drawn %2 times").arg(kLow + int(i)).arg(counts[i])));
        }
    }

    void readTranslationAnswer_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");
        // Parts that the error must contain. An empty list asks just for some error text.
        QTest::addColumn<QStringList>("reasonHolds");

        const auto success = [](const char* name, const char* body, const QString& text) {
            QTest::newRow(name) << QString::fromUtf8(body) << true << text << QStringList();
        };
        const auto failure = [](const char* name, const char* body,
                                const QStringList& reasonHolds = {}) {
            QTest::newRow(name) << QString::fromUtf8(body) << false << QString() << reasonHolds;
        };

        success("one element", R"({"trans_result":[{"src":"你好","dst":"Hello"}]})",
                QStringLiteral("Hello"));
        // The elements are joined by a line feed between them, with none after the last.
        success("three elements joined",
                R"({"trans_result":[{"dst":"one"},{"dst":"two"},{"dst":"three"}]})",
                QStringLiteral("one\ntwo\nthree"));
        // In the raw literal \n is a JSON escape, which the parser turns into a line feed. Line
        // feeds inside dst are kept, the final one too.
        success("dst with line feeds", R"({"trans_result":[{"dst":"a\nb\n"}]})",
                QStringLiteral("a\nb\n"));
        // An empty element still holds its line. Skipping it would move the second line to the top
        // and break the match with the lines that were sent.
        success("first dst empty", R"({"trans_result":[{"dst":""},{"dst":"second"}]})",
                QStringLiteral("\nsecond"));
        // An empty translation is a success with empty text, which callers must keep apart from a
        // failure.
        success("one empty dst", R"({"trans_result":[{"dst":""}]})", QString(""));
        success("other members ignored",
                R"({"from":"zh","to":"en","extra":[1,2],"trans_result":)"
                R"([{"src":"你好","dst":"Hi","note":{"x":1}}]})",
                QStringLiteral("Hi"));
        // The result is looked at first: when it is usable, an error code beside it does not spoil
        // it.
        success("usable result beats error_code",
                R"({"error_code":"54003","error_msg":"Invalid Access Limit",)"
                R"("trans_result":[{"dst":"kept"}]})",
                QStringLiteral("kept"));
        success("chinese dst", R"({"trans_result":[{"dst":"简体中文😀"}]})",
                QStringLiteral("简体中文😀"));

        failure("empty array", R"({"trans_result":[]})");
        failure("no trans_result", R"({"from":"zh","to":"en"})");
        failure("trans_result not an array", R"({"trans_result":{"dst":"x"}})");
        failure("element not an object", R"({"trans_result":["x"]})");
        failure("element without dst", R"({"trans_result":[{"src":"x"}]})");
        failure("dst not a string", R"({"trans_result":[{"dst":5}]})");
        // One broken element fails the whole answer. Returning the good ones would lose a line
        // without notice.
        failure("a later element broken", R"({"trans_result":[{"dst":"a"},{"src":"b"}]})");
        failure("not json", "<html>502 Bad Gateway</html>");
        failure("empty body", "");
        failure("top level array", R"([{"dst":"x"}])");
        failure("top level string", R"("trans_result")");
        // The reason must hold the service's code and message and also an explanation in Chinese.
        failure("service error", R"({"error_code":"54003","error_msg":"Invalid Access Limit"})",
                {QStringLiteral("54003"), QStringLiteral("Invalid Access Limit"),
                 QStringLiteral("访问频率受限")});
        // An empty result does not count as usable, so the error code is reported here. The code
        // is a JSON number this time and must be read like the string form.
        failure("service error beside an empty result",
                R"({"error_code":54004,"error_msg":"x","trans_result":[]})",
                {QStringLiteral("54004"), QStringLiteral("账户余额不足")});
        // Fixes the wording around the code and the message, and asks for the advice about the
        // next day that belongs to this code.
        failure("service error with a numeric code",
                R"({"error_code":58003,"error_msg":"This IP has been banned"})",
                {QStringLiteral("翻译服务返回错误 58003（This IP has been banned）："),
                 QStringLiteral("次日")});
    }
    void readTranslationAnswer() {
        QFETCH(QString, body);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        QFETCH(QStringList, reasonHolds);
        // Qualified, because the slot's own name hides the function inside the class.
        const Result<QString> answer = quenvaro::readTranslationAnswer(body);
        QCOMPARE(answer.ok(), succeeds);
        if (succeeds) {
            QCOMPARE(*answer, text);
        } else {
            // A failure has to carry a reason in any case, also in the rows that ask for no
            // particular words.
            QVERIFY(!answer.error().isEmpty());
            for (const QString& part : reasonHolds)
                QVERIFY2(answer.error().contains(part), qPrintable(answer.error()));
        }
    }

    void parseReadsABodyDespiteAnErrorStatus() {
        standin::Config config;
        // The status says failure while the body holds a usable translation. The body decides, so
        // the answer must be accepted.
        config.status = 500;
        config.rawBody = R"({"trans_result":[{"src":"x","dst":"服务器出错也有译文"}]})";
        Service service(config);
        const Result<QString> answer = parse(service.translateUrl().toUtf8() + "?q=x");
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        QCOMPARE(*answer, QStringLiteral("服务器出错也有译文"));
    }

    void parseDecodesByTheDeclaredCharset_data() {
        QTest::addColumn<QByteArray>("codecName");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("GBK") << QByteArray("GBK") << QByteArray("application/json; charset=GBK");
        QTest::newRow("gbk lower case")
            << QByteArray("GBK") << QByteArray("application/json;charset=gbk");
        // Without a declared charset, or with one that no codec knows, the body is read as UTF-8.
        QTest::newRow("no charset") << QByteArray("UTF-8") << QByteArray("application/json");
        QTest::newRow("unknown charset")
            << QByteArray("UTF-8") << QByteArray("application/json; charset=x-no-such-charset");
    }
    void parseDecodesByTheDeclaredCharset() {
        QFETCH(QByteArray, codecName);
        QFETCH(QByteArray, contentType);
        const QString translated = QStringLiteral("简体中文译文，标点！");
        QTextCodec* codec = QTextCodec::codecForName(codecName);
        // Qt gives a null pointer for a codec it does not have; the check ends the test before the
        // pointer is used.
        QVERIFY(codec);
        standin::Config config;
        // The body's bytes really are in the codec's encoding, so reading GBK as UTF-8 would
        // garble the text and fail the comparison.
        config.rawBody =
            codec->fromUnicode(QStringLiteral(R"({"trans_result":[{"dst":"%1"}]})").arg(translated))
                .toStdString();
        config.rawContentType = contentType.toStdString();
        Service service(config);
        const Result<QString> answer = parse(service.translateUrl().toUtf8() + "?q=x");
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        QCOMPARE(*answer, translated);
    }

    void parseFailsWhenNothingListens() {
        standin::Server closed;
        // Port 0 lets the system choose a free port. Once the server has stopped, nothing listens
        // there, and connecting is refused at once instead of running into a timeout.
        const int port = closed.start(0);
        QVERIFY(port > 0);
        closed.stop();
        const Result<QString> answer =
            parse("http://127.0.0.1:" + QByteArray::number(port) + "/api/trans/vip/translate?q=x");
        QVERIFY(!answer.ok());
        QVERIFY2(answer.error().contains(QStringLiteral("连接被拒绝")), qPrintable(answer.error()));
    }

    // The stand-in decodes q the way the service does and refuses a sign that does not match
    // the decoded text, so a tagged answer proves encoding and signing agree.
    void translateRoundTrip_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("translated");
        QTest::newRow("one line") << QStringLiteral("你好") << QStringLiteral("[en] 你好");
        // The test server puts the tag before each line, so both lines must arrive as separate
        // lines and come back in order.
        QTest::newRow("two lines")
            << QStringLiteral("你好\n世界") << QStringLiteral("[en] 你好\n[en] 世界");
        // If the "+" were sent as it is, the server would decode it to a space, and neither the
        // sign nor the echoed text would agree.
        QTest::newRow("plus and space")
            << QStringLiteral("1 + 1 = 2 & 100%") << QStringLiteral("[en] 1 + 1 = 2 & 100%");
    }
    void translateRoundTrip() {
        QFETCH(QString, words);
        QFETCH(QString, translated);
        Service service;
        const Result<QString> answer = translate(words, "zh", "en");
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        QCOMPARE(*answer, translated);

        const auto seen = service.server.requests();
        // Shows that one call sends one request, and guards the access to the first element that
        // follows.
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(QString::fromStdString(seen[0].path), QStringLiteral("/api/trans/vip/translate"));
        const standin::Config config = service.server.config();
        // Copied into a map so that the fields can be looked up by name, as their order is tested
        // elsewhere.
        std::map<std::string, std::string> params(seen[0].params.begin(), seen[0].params.end());
        QCOMPARE(QString::fromStdString(params["q"]), words);
        QCOMPARE(params["appid"], config.appid);
        const int salt = std::stoi(params["salt"]);
        QVERIFY(salt >= 32768 && salt <= 65536);
        // Recomputed from what the server received, with the salt as the text that was sent, so it
        // shows that the sign belongs to this very request.
        QCOMPARE(params["sign"],
                 standin::sign(config.appid, params["q"], params["salt"], config.secret));
    }

    // An address of up to 4,096 bytes goes as a GET; one byte more, and the same fields go as a
    // POST to the bare address.
    void longRequestGoesAsPost_data() {
        QTest::addColumn<int>("beyondLimit");  // the address's length less 4,096
        QTest::addColumn<bool>("posted");
        QTest::newRow("at the limit") << 0 << false;
        QTest::newRow("one byte over") << 1 << true;
    }
    void longRequestGoesAsPost() {
        QFETCH(int, beyondLimit);
        QFETCH(bool, posted);
        Service service;
        // Read after the Service is up, so that the address and the credentials are the ones
        // translate() will use.
        const Settings& configured = settings();
        auto address = [&](const QString& words, int salt) {
            return requestUrl(configured.base_url, configured.appid, configured.appseceret, words,
                              "zh", "en", salt);
        };
        // Every salt has five digits, so any salt gives the length.
        const int letters = kMaxGetAddressBytes - address(QString(), 40000).size() + beyondLimit;
        const QString words(letters, QLatin1Char('a'));
        // Confirms the arithmetic before anything is sent; otherwise a wrong length would look
        // like a wrong choice of method.
        QCOMPARE(address(words, 40000).size(), kMaxGetAddressBytes + beyondLimit);

        const Result<QString> answer = translate(words, "zh", "en");
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        QCOMPARE(*answer, QStringLiteral("[en] ") + words);
        const auto seen = service.server.requests();
        QCOMPARE(seen.size(), size_t(1));
        // The salt is drawn anew for each request, so it is read back from the fifth field and the
        // expected address is rebuilt with it.
        const int salt = std::stoi(seen[0].params[4].second);
        const QByteArray url = address(words, salt);
        // Cuts off the base address and the "?" after it; what remains is the part that a POST
        // carries in its body.
        const QByteArray fields = url.mid(configured.base_url.toUtf8().size() + 1);
        QCOMPARE(seen[0].method, std::string(posted ? "POST" : "GET"));
        // The request target shows where the fields went: after the path for a GET, and nowhere in
        // it for a POST.
        QCOMPARE(
            QByteArray::fromStdString(seen[0].target),
            posted ? QByteArray("/api/trans/vip/translate") : "/api/trans/vip/translate?" + fields);
        // A GET must send no body, and a POST must send the same bytes that the GET would have had
        // in its address.
        QCOMPARE(QByteArray::fromStdString(seen[0].body), posted ? fields : QByteArray());
    }

    // A server or a proxy that refuses the request sends no JSON; its status says why.
    void refusalIsToldInPlainWords_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("413") << 413 << QStringLiteral("服务器拒绝了过大的请求（HTTP 413）");
        QTest::newRow("414") << 414 << QStringLiteral("服务器拒绝了过长的请求（HTTP 414）");
        QTest::newRow("502") << 502
                             << QStringLiteral("网关或代理没有从服务器得到有效的回答（HTTP 502）");
        QTest::newRow("503") << 503
                             << QStringLiteral("服务器暂时无法处理请求，请稍后重试（HTTP 503）");
        QTest::newRow("504") << 504 << QStringLiteral("网关或代理等待服务器的回答超时（HTTP 504）");
        // A status without a sentence of its own falls back to the general message about invalid
        // JSON, with the number added.
        QTest::newRow("any other status")
            << 500 << QStringLiteral("翻译服务的回答不是有效的 JSON（HTTP 状态 500）");
    }
    void refusalIsToldInPlainWords() {
        QFETCH(int, status);
        QFETCH(QString, reason);
        standin::Config config;
        config.status = status;
        // The body is a web page and not JSON, so the reason has to come from the status.
        config.rawBody = "<html><body>refused</body></html>";
        config.rawContentType = "text/html";
        Service service(config);
        const Result<QString> answer = translate(QStringLiteral("你好"), "zh", "en");
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error(), reason);
    }

    // A GET within the client's limit can still pass a server's own: the stand-in refuses it
    // as web servers do.
    void requestLineTooLongForTheServer() {
        standin::Config config;
        config.maxRequestLineBytes = 1000;
        Service service(config);
        // The character takes three bytes in UTF-8 and so nine in the address. 150 of them make
        // 1350 bytes, more than the server's 1000 but well within the client's 4,096, so the
        // request still goes as a GET.
        const Result<QString> answer = translate(QString(150, QChar(0x5B57)), "zh", "en");
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error(), QStringLiteral("服务器拒绝了过长的请求（HTTP 414）"));
        // The server records the request it refused as well. That there is a GET first shows that
        // the client did not switch to POST on its own account.
        QCOMPARE(service.server.requests().at(0).method, std::string("GET"));
    }

    // The events keep turning while a request is out; one of them asking for another request
    // is refused at once, and the request under way goes on.
    void requestFromAnEventPassIsRefused_data() {
        QTest::addColumn<bool>("throughTranslate");
        QTest::newRow("translate") << true;
        QTest::newRow("the same HTTP client") << false;
    }
    void requestFromAnEventPassIsRefused() {
        QFETCH(bool, throughTranslate);
        standin::Config config;
        // The answer takes 200 ms and the timer below fires after 50, so the second request falls
        // into the wait for the first.
        config.delayMs = 200;
        Service service(config);
        HttpClient client({"QUENVARO_BASE_URL", "base_url"});
        const QByteArray url = service.translateUrl().toUtf8() + "?q=x";
        QString inner;
        // The timer can fire only while events are being handled, which happens inside the outer
        // call. The captured variables are still alive then, because the slot is waiting in that
        // same call.
        QTimer::singleShot(50, [&] {
            inner = throughTranslate ? translate(QStringLiteral("再来一个"), "zh", "en").error()
                                     : client.get(url, settings().limits, QString()).error();
        });
        if (throughTranslate) {
            const Result<QString> outer = translate(QStringLiteral("你好"), "zh", "en");
            QVERIFY2(outer.ok(), qPrintable(outer.error()));
        } else {
            const Result<HttpResponse> outer = client.get(url, settings().limits, QString());
            QVERIFY2(outer.ok(), qPrintable(outer.error()));
            QCOMPARE(outer->status, 200L);
        }
        // Each layer refuses with its own sentence: translate() speaks of a translation and
        // HttpClient of a request. An empty string here would mean that the timer never ran or
        // that the second request got through.
        QCOMPARE(inner, throughTranslate
                            ? QStringLiteral("上一次翻译尚未结束，不能同时开始新的翻译")
                            : QStringLiteral("上一个请求尚未结束，不能同时发出新的请求"));
        // The refused request must not have reached the server.
        QCOMPARE(service.server.requests().size(), size_t(1));
    }

    // An event pass that runs long, as a modal box does while it is open, holds the request
    // without running out its time: the limit counts the wait for the server only.
    void longEventPassDoesNotRunOutTheTime() {
        standin::Config config;
        config.delayMs = 300;
        Service service(config);
        HttpLimits limits;
        // The time limit lies between the server's delay of 300 ms and the 800 ms for which events
        // are held up. If the held time counted, the request would fail.
        limits.timeoutMs = 500;
        HttpClient client({"QUENVARO_BASE_URL", "base_url"});
        bool held = false;
        QTimer::singleShot(50, [&held] {
            // A nested event loop does what an open modal box does: it keeps control from
            // returning to the waiting request until about 850 ms after the start, long after the
            // answer has come.
            QEventLoop box;
            QTimer::singleShot(800, &box, &QEventLoop::quit);
            box.exec();
            held = true;
        });
        QElapsedTimer took;
        took.start();
        const Result<HttpResponse> answer =
            client.get(service.translateUrl().toUtf8() + "?q=x", limits, QString());
        QVERIFY2(answer.ok(), qPrintable(answer.error()));
        // Without this a run in which the timer never fired would pass and prove nothing.
        QVERIFY(held);
        // The call cannot return before the nested loop has ended, so a shorter time would mean
        // that the hold did not happen during the request.
        QVERIFY2(took.elapsed() >= 800, qPrintable(QString::number(took.elapsed())));
    }

    void translateWithAWrongSecretNamesTheSignError() {
        Service service;
        // Set after the Service has been created, so that the wrong secret is the one in force.
        // The reload is what carries the changed variable into the settings that translate()
        // reads.
        qputenv("QUENVARO_SECRET", "NotTheStandinSecret");
        reloadSettings();
        const Result<QString> answer = translate(QStringLiteral("你好"), "zh", "en");
        QVERIFY(!answer.ok());
        QVERIFY2(answer.error().contains(QStringLiteral("54001")), qPrintable(answer.error()));
        // A wrong sign is not cured by sending the request again, so there must be no second try.
        QCOMPARE(service.server.requests().size(), size_t(1));
    }
};

// The QCoreApplication made here is enough for the timers and event loops used above; no display
// is needed.
QTEST_GUILESS_MAIN(TestClient)
#include "test_client.moc"
