// The serial settings dialog: a working copy of the channel settings that OK hands
// back, and the remembered choices that every close writes to the settings file.
#pragma once

#include "state/channel.h"
#include "state/consolestate.h"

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

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    // `remembered`: the choices of the dialog's earlier openings, which it keeps up to date;
    // `devices`: where OK maps the port to the chosen device.
    ConfigDialog(const ChannelSettings &current, bool autoOpen, RememberedChoices &remembered,
                 common::ComDeviceChoices &devices, QWidget *parent);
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
    common::ComDeviceChoices &devices_;
    ChannelSettings working_;
    QString workingDevice_; // the device the working port is mapped to, when one was chosen
};

} // namespace console
