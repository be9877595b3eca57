#pragma once

#include <QProcess>
#include <QString>

namespace quenvaro::testing {

// A virtual X server of the test's own, set to a screen density the way a desktop sets it:
// the server's dpi, and Xft.dpi in its resources, which is what Qt reads. It keeps its
// resources while no client is connected, and ends with this object.
class DpiDisplay {
  public:
    explicit DpiDisplay(int dpi) : DpiDisplay(dpi, dpi) {}
    // A server of the given dpi whose resources hold Xft.dpi: xftDpi, or none when it is 0, as
    // on a display that no desktop has set up.
    DpiDisplay(int dpi, int xftDpi);
    ~DpiDisplay();
    DpiDisplay(const DpiDisplay&) = delete;
    DpiDisplay& operator=(const DpiDisplay&) = delete;

    // The display's name, such as ":3"; empty when the server or its resources could not be
    // set up in time.
    QString name() const { return name_; }
    // Why name() is empty.
    QString failure() const { return failure_; }

  private:
    QProcess server_;
    QString name_;
    QString failure_;
};

}  // namespace quenvaro::testing
