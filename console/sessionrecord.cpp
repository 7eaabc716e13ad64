#include "console/sessionrecord.h"

#include "console/capture.h"
#include "session/session.h"

#include <QFile>

namespace console {

namespace {
QString latin1(const std::string &text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

std::string bytesOf(const QString &text) { return text.toLatin1().toStdString(); }
} // namespace

std::string SessionRecord::reason(const session::CallResult &call) {
    if (call.library != session::Library::Dorvc)
        return {};
    return call.errorNumber >= 0 ? call.errorText : "GetError " + std::to_string(call.errorNumber);
}

QString SessionRecord::failureLine(const session::CallResult &call, const QString &argument) {
    return QStringLiteral("%1(%2) %3: %4")
        .arg(QLatin1String(call.function), argument, QString::number(call.result), latin1(reason(call)));
}

SessionRecord::SessionRecord(session::Session &session, CaptureFile &file, StampClock &clock)
    : QObject(&session), file_(file), clock_(clock) {
    using session::Session;
    connect(&session, &Session::sent, this,
            [this](int address, const std::string &bytes) { write(address, CaptureKind::Sent, bytes); });
    connect(&session, &Session::received, this,
            [this](int address, const std::string &bytes) { write(address, CaptureKind::Received, bytes); });
    connect(&session, &Session::failed, this,
            [this](int address, const session::CallResult &call, const QString &argument) {
                std::string text = std::string(call.function) + ' ' + std::to_string(call.result);
                if (const std::string why = reason(call); !why.empty())
                    text += ' ' + why;
                write(address, CaptureKind::Failed, text);
                // Logged as it stands: the renderer would take a failed MEM command for a dump.
                if (call.library == session::Library::Dorvc && failureLine_)
                    failureLine_(failureLine(call, argument));
            });
    connect(&session, &Session::succeeded, this,
            [this](int address, const session::CallResult &call, const QString &argument) {
                std::string text = call.function;
                if (!argument.isEmpty())
                    text += ' ' + bytesOf(argument);
                text += " result " + std::to_string(call.result);
                write(address, CaptureKind::Activity, text);
            });
    connect(&session, &Session::activity, this,
            [this](int address, const std::string &text) { write(address, CaptureKind::Activity, text); });
    auto note = [this, &session](const std::string &text) {
        write(session.address(), CaptureKind::Activity, text);
        if (lineNote_)
            lineNote_(QString::fromStdString(text));
    };
    connect(&session, &Session::lineLost, this, note);
    connect(&session, &Session::lineWaitEnded, this, note);
    connect(&session, &Session::lineBack, this, [note](bool, const std::string &text) { note(text); });
}

void SessionRecord::write(int address, CaptureKind kind, std::string_view text) {
    if (!file_.isOpen())
        return;
    if (file_.write(captureLine(clock_.now(), address, kind, text)))
        return;
    // A full disk or a vanished drive: the operator learns that the record has a gap.
    if (stopped_)
        stopped_(QFile::decodeName(file_.path().c_str()), QString::fromLocal8Bit(file_.error().c_str()));
}

} // namespace console
