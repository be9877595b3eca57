// The window on screens of other densities, each on an X server of its own set up as a
// desktop sets 100 %, 150 % and 200 %: the built program's window and the form's text keep
// the proportions they have at 96 dpi.
#include <QProcess>
#include <QtTest>
#include <map>
#include <optional>

#include "app/display.h"
#include "fixture.h"
#include "support/dpi_display.h"
#include "support/x_tools.h"

using namespace quenvaro::testing;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QString kWindowTitle = QStringLiteral("QuenvaroBy TirelmoMarnestil");
const QStringList kReadyLog = {QStringLiteral("即将开始检查更新..."),
                               QStringLiteral("已经是最新版本！"), QStringLiteral("准备就绪！")};
const QSize kFormSize(775, 566);
// Device pixels a scaled figure may be off by, from rounding.
constexpr double kTolerance = 2;

// Bounds on waiting, so that a fault shows as a failure and never as a hang.
constexpr int kToolMs = 10000;

// The places of the log view, relative to the window: the central area starts below the
// menu bar.
constexpr QPoint kLogView(40 + 350, 23 + 340 + 90);

QProcessEnvironment environmentOn(const DpiDisplay& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    return environment;
}

// Runs a program on the display to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> runOn(const DpiDisplay& display, const QString& program,
                                const QStringList& arguments) {
    return runTool(program, arguments, environmentOn(display));
}

// The built program on a display, against the in-process stand-in; stopped with this object.
class Program {
  public:
    Program(const DpiDisplay& display, const Service& service,
            const QMap<QString, QString>& extraEnvironment) {
        QProcessEnvironment environment = environmentOn(display);
        for (auto entry = extraEnvironment.begin(); entry != extraEnvironment.end(); ++entry)
            environment.insert(entry.key(), entry.value());
        environment.insert(QStringLiteral("QUENVARO_VERSION_URL"), service.versionUrl());
        environment.insert(QStringLiteral("QUENVARO_BASE_URL"), service.translateUrl());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUENVARO_BINARY), QStringList());
        process.waitForStarted(kToolMs);
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

// What the form probe reports of one widget, in device pixels.
struct Shown {
    QRectF rect;
    double fontPixels = 0;
    double textAdvance = 0;
};
struct ProbedForm {
    double ratio = 0;
    std::map<QString, Shown> widgets;
};

// The form as the probe shows it on a display of the given density.
std::optional<ProbedForm> probeForm(int dpi, QString& failure) {
    DpiDisplay display(dpi);
    if (display.name().isEmpty()) {
        failure = display.failure();
        return std::nullopt;
    }
    const std::optional<QByteArray> output =
        runOn(display, QStringLiteral(QUENVARO_PROBE_BINARY), QStringList());
    if (!output) {
        failure = QStringLiteral("the form probe failed");
        return std::nullopt;
    }
    ProbedForm form;
    for (const QByteArray& line : output->split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0] == "window") form.ratio = fields[1].toDouble();
        if (fields.size() != 7) continue;
        form.widgets[QString::fromLatin1(fields[0])] = {
            QRectF(fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
                   fields[4].toDouble()),
            fields[5].toDouble(), fields[6].toDouble()};
    }
    return form;
}

bool near(double actual, double expected) { return qAbs(actual - expected) <= kTolerance; }

QString describe(const QRectF& rect) {
    return QStringLiteral("%1, %2, %3 x %4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

}  // namespace

class ScalingTest : public QObject {
    Q_OBJECT

  private slots:
    void factorsNearWholeAreRounded_data();
    void factorsNearWholeAreRounded();
    void windowScalesWithScreen_data();
    void windowScalesWithScreen();
    void formKeepsProportionsAt150_data();
    void formKeepsProportionsAt150();
    void formKeepsItsPlacesAt96_data();
    void formKeepsItsPlacesAt96();

  private:
    std::optional<ProbedForm> at96_;
    std::optional<ProbedForm> at144_;
};

void ScalingTest::factorsNearWholeAreRounded_data() {
    QTest::addColumn<std::optional<double>>("dpi");
    QTest::addColumn<bool>("rounded");
    QTest::newRow("not read") << std::optional<double>() << false;
    QTest::newRow("96") << std::optional<double>(96) << true;
    QTest::newRow("100 (1.04)") << std::optional<double>(100) << true;
    QTest::newRow("105 (1.09)") << std::optional<double>(105) << true;
    QTest::newRow("110 (1.15)") << std::optional<double>(110) << false;
    QTest::newRow("88 (0.92)") << std::optional<double>(88) << true;
    QTest::newRow("120 (1.25)") << std::optional<double>(120) << false;
    QTest::newRow("144 (1.5)") << std::optional<double>(144) << false;
    QTest::newRow("185 (1.93)") << std::optional<double>(185) << true;
    QTest::newRow("200 (2.08)") << std::optional<double>(200) << true;
    QTest::newRow("30 (0.31)") << std::optional<double>(30) << false;
}

void ScalingTest::factorsNearWholeAreRounded() {
    QFETCH(std::optional<double>, dpi);
    QFETCH(bool, rounded);
    QCOMPARE(quenvaro::scaleRoundingFor(dpi),
             rounded ? Qt::HighDpiScaleFactorRoundingPolicy::Round
                     : Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void ScalingTest::windowScalesWithScreen_data() {
    QTest::addColumn<int>("dpi");
    // The display's Xft.dpi; 0 for none, as on a display that no desktop has set up.
    QTest::addColumn<int>("xftDpi");
    // The user's own settings of Qt's scaling.
    QTest::addColumn<QMap<QString, QString>>("environment");
    QTest::addColumn<double>("scale");
    using Environment = QMap<QString, QString>;
    QTest::newRow("100 %") << 96 << 96 << Environment() << 1.0;
    QTest::newRow("125 %") << 120 << 120 << Environment() << 1.25;
    QTest::newRow("150 %") << 144 << 144 << Environment() << 1.5;
    QTest::newRow("200 %") << 192 << 192 << Environment() << 2.0;
    // A density near a whole factor is that factor: scaled by 1.04 or 2.08, the form's
    // one-pixel frames fall between device pixels and the views lose their right edges.
    QTest::newRow("100 dpi, no Xft.dpi (X's own figure)") << 100 << 0 << Environment() << 1.0;
    QTest::newRow("Xft.dpi 100") << 100 << 100 << Environment() << 1.0;
    QTest::newRow("144 dpi, no Xft.dpi") << 144 << 0 << Environment() << 1.5;
    QTest::newRow("Xft.dpi 200") << 200 << 200 << Environment() << 2.0;
    QTest::newRow("100 dpi, the user's QT_FONT_DPI of 144")
        << 100 << 0 << Environment{{"QT_FONT_DPI", "144"}} << 1.5;
    QTest::newRow("150 %, automatic scaling turned off")
        << 144 << 144 << Environment{{"QT_AUTO_SCREEN_SCALE_FACTOR", "0"}} << 1.0;
    QTest::newRow("150 %, a factor of the user's own")
        << 144 << 144 << Environment{{"QT_SCALE_FACTOR", "1.25"}} << 1.25;
    QTest::newRow("100 %, a factor of the user's own")
        << 96 << 96 << Environment{{"QT_SCALE_FACTOR", "1.25"}} << 1.25;
}

void ScalingTest::windowScalesWithScreen() {
    QFETCH(int, dpi);
    QFETCH(int, xftDpi);
    using Environment = QMap<QString, QString>;
    QFETCH(Environment, environment);
    QFETCH(double, scale);
    DpiDisplay display(dpi, xftDpi);
    QVERIFY2(!display.name().isEmpty(), qPrintable(display.failure()));
    Service service;
    Program program(display, service, environment);

    const std::optional<QByteArray> found =
        runOn(display, QStringLiteral("xdotool"),
              {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--name"), kWindowTitle});
    QVERIFY2(found, program.process.readAll().constData());
    const QString window = QString::fromLatin1(found->split('\n').value(0));

    const std::optional<QByteArray> geometry =
        runOn(display, QStringLiteral("xdotool"),
              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QVERIFY(geometry);
    QSize size;
    for (const QByteArray& line : geometry->split('\n')) {
        if (line.startsWith("WIDTH=")) size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT=")) size.setHeight(line.mid(7).toInt());
    }
    const QSizeF expected = QSizeF(kFormSize) * scale;
    QVERIFY2(near(size.width(), expected.width()) && near(size.height(), expected.height()),
             qPrintable(QStringLiteral("the window is %1 x %2 device pixels, not %3 x %4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(expected.width())
                            .arg(expected.height())));

    QCOMPARE(copiedLines(window, kLogView * scale, kReadyLog, environmentOn(display)), kReadyLog);
}

void ScalingTest::formKeepsProportionsAt150_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // Written out here rather than read from the form, so that an edit of the form shows up.
    QTest::newRow("label") << "label" << QRect(40, 320, 54, 12);
    QTest::newRow("label_2") << "label_2" << QRect(40, 70, 54, 12);
    QTest::newRow("label_3") << "label_3" << QRect(407, 70, 71, 16);
    QTest::newRow("easy") << "easy" << QRect(40, 10, 101, 31);
    QTest::newRow("radioButton") << "radioButton" << QRect(340, 20, 89, 16);
    QTest::newRow("radioButton_2") << "radioButton_2" << QRect(670, 20, 89, 16);
    QTest::newRow("pushButton") << "pushButton" << QRect(327, 160, 61, 41);
}

void ScalingTest::formKeepsProportionsAt150() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    constexpr double kScale = 1.5;
    QString failure;
    if (!at96_) at96_ = probeForm(96, failure);
    QVERIFY2(at96_, qPrintable(failure));
    if (!at144_) at144_ = probeForm(144, failure);
    QVERIFY2(at144_, qPrintable(failure));
    QCOMPARE(at96_->ratio, 1.0);
    QVERIFY(at96_->widgets.count(name) && at144_->widgets.count(name));
    const Shown& small = at96_->widgets.at(name);
    const Shown& large = at144_->widgets.at(name);

    const QRectF expected(QPointF(geometry.topLeft()) * kScale, QSizeF(geometry.size()) * kScale);
    QVERIFY2(near(large.rect.x(), expected.x()) && near(large.rect.y(), expected.y()) &&
                 near(large.rect.width(), expected.width()) &&
                 near(large.rect.height(), expected.height()),
             qPrintable(QStringLiteral("shown at %1, expected %2")
                            .arg(describe(large.rect), describe(expected))));
    QVERIFY2(small.fontPixels > 0, "no font size at 96 dpi");
    QVERIFY2(near(large.fontPixels, small.fontPixels * kScale),
             qPrintable(QStringLiteral("font of %1 px at 96 dpi, %2 px at 144 dpi")
                            .arg(small.fontPixels)
                            .arg(large.fontPixels)));
    // The text takes no more of its widget than at 96 dpi, so nothing shown whole there is cut.
    QVERIFY2(large.textAdvance <= small.textAdvance * kScale + kTolerance,
             qPrintable(QStringLiteral("text %1 px wide at 96 dpi, %2 px at 144 dpi")
                            .arg(small.textAdvance)
                            .arg(large.textAdvance)));
    QCOMPARE(at144_->ratio, kScale);
}

// On the desktop at 100 %, the form laid out at its default size puts every widget where it
// stood when the form had fixed places, within 4 px: the clicks that people and scripts make
// there keep working.
void ScalingTest::formKeepsItsPlacesAt96_data() {
    formKeepsProportionsAt150_data();
    // The views keep a right margin as wide as the left one.
    QTest::newRow("textEdit") << "textEdit" << QRect(40, 90, 278, 191);
    QTest::newRow("textEdit_2") << "textEdit_2" << QRect(407, 90, 328, 191);
    QTest::newRow("textBrowser") << "textBrowser" << QRect(40, 340, 695, 181);
}

void ScalingTest::formKeepsItsPlacesAt96() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    constexpr double kPlaceTolerance = 4;
    QString failure;
    if (!at96_) at96_ = probeForm(96, failure);
    QVERIFY2(at96_, qPrintable(failure));
    QVERIFY(at96_->widgets.count(name));
    const QRectF shown = at96_->widgets.at(name).rect;
    const auto close = [&](double actual, double expected) {
        return qAbs(actual - expected) <= kPlaceTolerance;
    };
    QVERIFY2(close(shown.x(), geometry.x()) && close(shown.y(), geometry.y()) &&
                 close(shown.width(), geometry.width()) && close(shown.height(), geometry.height()),
             qPrintable(QStringLiteral("shown at %1, was at %2")
                            .arg(describe(shown), describe(QRectF(geometry)))));
}

QTEST_GUILESS_MAIN(ScalingTest)
#include "test_scaling.moc"
