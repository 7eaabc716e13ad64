// The serial settings dialog: a working copy of the channel settings that OK hands
// back, and the remembered choices that every close writes to the settings file.
#pragma once

#include "console/consolestate.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

namespace session {
class Session;
}

class QRadioButton;

namespace Ui {
class ConfigDialog;
}

namespace console {

// Parity code InitCOMM takes in modes 2, 3, 4 and 8.
int parityCode(const QString &parityLetter, int dataBits);
// InitCOMM with the arguments of the channel's mode (the Ethernet mode: the local UDP port
// box's text); its result. A mode outside 0 to 8 calls nothing and gives nothing.
std::optional<int32_t> openChannel(session::Session &line, const ChannelSettings &c, const QString &localUdpPort);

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
    void applyModeRules(bool autoOpen);
    void applyStoredChoices();
    void keepEnabledBaud();

    std::unique_ptr<Ui::ConfigDialog> ui;
    RememberedChoices &remembered_;
    ChannelSettings working_;
};

} // namespace console
