// The serial settings dialog: a working copy of the channel settings that OK hands
// back, and the remembered choices that every close writes to the settings file.
#pragma once

#include "console/consolestate.h"

#include <QDialog>
#include <QList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace session {
class Session;
struct CallResult;
}

class QRadioButton;

namespace platform {
struct SerialAdapter;
}

namespace Ui {
class ConfigDialog;
}

namespace console {

// Parity code InitCOMM takes in modes 2, 3, 4 and 8.
int parityCode(const QString &parityLetter, int dataBits);
// InitCOMM with the arguments of the channel's mode (the Ethernet mode: the local UDP port
// box's text); what it did. A mode outside 0 to 8 calls nothing and gives nothing.
std::optional<session::CallResult> openChannel(session::Session &line, const ChannelSettings &c,
                                               const QString &localUdpPort);

// The port list's entries for the adapters known by stable names: numbered from 21 up in
// name order, the stored device keeping its stored port; a stored device that is gone is
// listed as gone. "COM 21: FTDI FT232R (usb-FTDI_FT232R_A1-if00-port0)".
struct PortEntry {
    int port;
    QString text;
    QString device;
};
inline constexpr int kFirstAdapterPort = 21;
std::vector<PortEntry> adapterEntries(const QList<platform::SerialAdapter> &adapters, int storedPort,
                                      const QString &storedDevice);

// "COM2,19200,E,7,1".
QString settingsTextOf(const ChannelSettings &settings);

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    // `remembered`: the choices of the dialog's earlier openings, which it keeps up to date.
    ConfigDialog(const ChannelSettings &current, bool autoOpen, RememberedChoices &remembered, QWidget *parent);
    ~ConfigDialog() override;
    // The working copy; the caller takes it into the channel settings after OK.
    const ChannelSettings &working() const { return working_; }

    void WriteComPar();
    void ParityEn(bool enable);
    void DataBitEn(bool enable);
    QRadioButton *baudOption(int index) const;
    QRadioButton *parityOption(int code) const;
    QRadioButton *dataOption(int bits) const;

    void done(int result) override;

private:
    void optBaudClick(int index);
    void optParityClick(int code);
    void optDataClick(int bits);
    void cmbCOMPORTClick();
    void fillPortList();
    void applyModeRules(bool autoOpen);
    void applyStoredChoices();
    void keepEnabledBaud();

    std::unique_ptr<Ui::ConfigDialog> ui;
    RememberedChoices &remembered_;
    ChannelSettings working_;
    QString workingDevice_; // the device the working port is mapped to, when one was chosen
};

} // namespace console
