// The serial settings dialog: a working copy of the channel settings that OK hands
// back, and the remembered choices that every close writes to the settings file.
#pragma once

#include "console/consolestate.h"

#include <QDialog>
#include <memory>

class QRadioButton;

namespace Ui {
class ConfigDialog;
}

namespace console {

// The dialog's choices, kept for the life of the program.
struct RememberedChoices {
    int baudIndex = 0;
    int parityCode = 0;
    int stopBits = 0;
    int dataBits = 0;
    int port = 0;
};
RememberedChoices &rememberedChoices();

// Parity code InitCOMM takes in modes 2, 3, 4 and 8.
int parityCode(const QString &parityLetter, int dataBits);

// "COM2,19200,E,7,1".
QString settingsTextOf(const ChannelSettings &settings);

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    ConfigDialog(const ChannelSettings &current, bool autoOpen, QWidget *parent);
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
    ChannelSettings working_;
};

} // namespace console
