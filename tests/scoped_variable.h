// An environment variable set for a test case and given back when the case ends, however it
// ends: a QCOMPARE that fails returns at once, and a restore written at the end of the case
// would be skipped, so that every case after it ran with the failed one's setting.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/settings.h"

namespace quenvaro::testing {

class ScopedVariable {
  public:
    // Sets the variable (unsets it for nullopt) and reads the settings again.
    ScopedVariable(const char* name, std::optional<QByteArray> value) : name_(name) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
        reloadSettings();
    }
    // Gives the variable back as it is now, whatever the case sets it to meanwhile (as a
    // ScratchSettings sets QUENVARO_SETTINGS).
    explicit ScopedVariable(const char* name) : name_(name) {}
    ~ScopedVariable() {
        if (previous_)
            qputenv(name_, *previous_);
        else
            qunsetenv(name_);
        reloadSettings();
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    static std::optional<QByteArray> valueOf(const char* name) {
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qgetenv(name);
    }

    const char* const name_;
    const std::optional<QByteArray> previous_ = valueOf(name_);
};

}  // namespace quenvaro::testing
