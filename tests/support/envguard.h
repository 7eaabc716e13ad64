// Sets environment variables for one scope and puts back what was there before, also when
// an assertion leaves the test early, so no later test sees them.
#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const QByteArray &name, const QByteArray &value) { set(name, value); }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;
    ~EnvGuard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const QByteArray &name, const QByteArray &value) {
        remember(name);
        qputenv(name.constData(), value);
    }
    void unset(const QByteArray &name) {
        remember(name);
        qunsetenv(name.constData());
    }

private:
    void remember(const QByteArray &name) {
        saved.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                     ? std::optional<QByteArray>(qgetenv(name.constData()))
                                     : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};

} // namespace testsupport
