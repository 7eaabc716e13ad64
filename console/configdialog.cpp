#include "console/configdialog.h"

#include "common/comdevice.h"
#include "common/numbers.h"
#include "console/settings.h"
#include "rules/setuprules.h"
#include "session/session.h"
#include "platform/desktop.h"
#include "platform/serialports.h"
#include "platform/widgets.h"
#include "ui_configdialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <utility>

namespace console {

namespace {
// The rate divided by 100: 576 stands for 57600. The order must match the button texts in the
// constructor, which are paired with these by position.
constexpr int kBaudIndexes[] = {576, 384, 192, 96, 48, 24};
// Character codes of N, O and E, in the order of the parity button texts. optParityClick turns the
// code straight back into the letter.
constexpr int kParityCodes[] = {78, 79, 69};

int readInt(const QString &text) { return common::readWholeNumber(text.toStdString()); }
} // namespace

// Odd and even are numbered per data size: "E" gives 2 with 7 bits and 4 with 8. No parity, an
// unknown or lower-case letter, or another data size gives 0.
int parityCode(const QString &parityLetter, int dataBits) {
    if (dataBits == 7)
        return parityLetter == QLatin1String("O") ? 1 : parityLetter == QLatin1String("E") ? 2 : 0;
    if (dataBits == 8)
        return parityLetter == QLatin1String("O") ? 3 : parityLetter == QLatin1String("E") ? 4 : 0;
    return 0;
}

std::optional<session::CallResult> openChannel(session::Session &line, const ChannelSettings &c,
                                               const QString &localUdpPort) {
    if (c.nDevice < 0 || c.nDevice > 8)
        return std::nullopt;
    const session::ChannelMode mode = session::channelMode(c.nDevice);
    switch (mode) {
    case session::ChannelMode::Qtra3I:
    case session::ChannelMode::Dorv:
    case session::ChannelMode::IndirectDorv:
    case session::ChannelMode::Radio:
        return line.initComm(c.nPort, mode, c.lBaud, parityCode(c.parity, c.dataBits));
    case session::ChannelMode::Ethernet:
        return line.initComm(udpPortNumber(localUdpPort.toLatin1().toStdString()), mode, 0, 0);
    default:
        return line.initComm(c.nPort, mode, c.lBaud, 0);
    }
}

// The last field, the stop bits, is fixed at 1, the one choice the dialog offers.
QString settingsTextOf(const ChannelSettings &s) {
    return QStringLiteral("COM%1,%2,%3,%4,1").arg(s.nPort).arg(s.lBaud).arg(s.parity).arg(s.dataBits);
}

ConfigDialog::ConfigDialog(const ChannelSettings &current, bool autoOpen, RememberedChoices &remembered, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ConfigDialog>()), remembered_(remembered), working_(current) {
    setFont(platform::formFont());
    ui->setupUi(this);
    if (parent)
        move(parent->geometry().center() - rect().center());

    // A remembered port of 0 would be written as Comm=0 by a dialog closed without
    // touching the port list; start from the running port instead.
    if (remembered_.port == 0) {
        remembered_.port = current.nPort;
        remembered_.device = ReadComDevice();
    }

    for (int index : kBaudIndexes)
        connect(baudOption(index), &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                optBaudClick(index);
        });
    for (int code : kParityCodes)
        connect(parityOption(code), &QRadioButton::toggled, this, [this, code](bool on) {
            if (on)
                optParityClick(code);
        });
    for (int bits : {8, 7})
        connect(dataOption(bits), &QRadioButton::toggled, this, [this, bits](bool on) {
            if (on)
                optDataClick(bits);
        });
    connect(ui->cmbCOMPORT, &QComboBox::activated, this, &ConfigDialog::cmbCOMPORTClick);
    connect(ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Opening: select what the working copy holds, list the ports, apply the mode's
    // limits, then the choices stored in the settings file.
    if (QRadioButton *b = baudOption(working_.lBaud / 100))
        b->setChecked(true);
    if (QRadioButton *b = parityOption(working_.parity.isEmpty() ? 0 : working_.parity.at(0).unicode()))
        b->setChecked(true);
    if (QRadioButton *b = dataOption(working_.dataBits))
        b->setChecked(true);
    fillPortList();
    applyModeRules(autoOpen);
    applyStoredChoices();
    keepEnabledBaud();
}

std::vector<PortEntry> adapterEntries(const QList<platform::SerialAdapter> &adapters, int storedPort,
                                      const QString &storedDevice) {
    const bool reserved = !storedDevice.isEmpty() && storedPort >= kFirstAdapterPort && storedPort <= common::kMaxComPort;
    std::vector<PortEntry> entries;
    bool storedListed = false;
    int next = kFirstAdapterPort;
    for (const platform::SerialAdapter &a : adapters) {
        int port = 0;
        if (reserved && a.path == storedDevice && !storedListed) {
            port = storedPort;
            storedListed = true;
        } else {
            while (reserved && next == storedPort)
                ++next;
            if (next > common::kMaxComPort)
                continue;
            port = next++;
        }
        const QString shown = a.description.isEmpty() ? a.name : QStringLiteral("%1 (%2)").arg(a.description, a.name);
        entries.push_back({port, QStringLiteral("COM %1: %2").arg(port).arg(shown), a.path});
    }
    if (reserved && !storedListed)
        entries.push_back({storedPort, QStringLiteral("COM %1: %2 (gone)").arg(storedPort).arg(QFileInfo(storedDevice).fileName()),
                           storedDevice});
    std::sort(entries.begin(), entries.end(), [](const PortEntry &a, const PortEntry &b) { return a.port < b.port; });
    return entries;
}

// Ports 1 to 9 when present, 10 to 20 always, then the adapters by their stable names; the
// list shows the port OK keeps, listed or not.
void ConfigDialog::fillPortList() {
    ui->cmbCOMPORT->clear();
    for (int n = 1; n <= 9; ++n)
        if (platform::serialPortExists(n))
            ui->cmbCOMPORT->addItem(QStringLiteral("COM %1").arg(n));
    for (int n = 10; n <= 20; ++n)
        ui->cmbCOMPORT->addItem(QStringLiteral("COM %1").arg(n));
    int widest = 0;
    const QFontMetrics metrics(ui->cmbCOMPORT->font());
    int current = -1;
    for (const PortEntry &e : adapterEntries(platform::serialAdapters(), ReadNumberSetting(setting::Comm), ReadComDevice())) {
        ui->cmbCOMPORT->addItem(e.text, e.device);
        ui->cmbCOMPORT->setItemData(ui->cmbCOMPORT->count() - 1, e.device, Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(e.text));
        if (e.port == working_.nPort) {
            current = ui->cmbCOMPORT->count() - 1;
            workingDevice_ = e.device;
        }
    }
    // The popup shows whole entries: never elided, as wide as the widest.
    ui->cmbCOMPORT->view()->setTextElideMode(Qt::ElideNone);
    ui->cmbCOMPORT->view()->setMinimumWidth(widest + 32);
    if (current >= 0) {
        ui->cmbCOMPORT->setPlaceholderText(QString());
        ui->cmbCOMPORT->setCurrentIndex(current);
    } else {
        platform::showComboText(ui->cmbCOMPORT, QStringLiteral("COM %1").arg(working_.nPort));
    }
}

ConfigDialog::~ConfigDialog() = default;

QRadioButton *ConfigDialog::baudOption(int index) const {
    const std::pair<int, QRadioButton *> options[] = {{576, ui->optBaud_576}, {384, ui->optBaud_384},
                                                      {192, ui->optBaud_192}, {96, ui->optBaud_96},
                                                      {48, ui->optBaud_48},   {24, ui->optBaud_24}};
    for (const auto &[i, button] : options)
        if (i == index)
            return button;
    return nullptr;
}
QRadioButton *ConfigDialog::parityOption(int code) const {
    const std::pair<int, QRadioButton *> options[] = {
        {78, ui->optParity_78}, {79, ui->optParity_79}, {69, ui->optParity_69}};
    for (const auto &[c, button] : options)
        if (c == code)
            return button;
    return nullptr;
}
QRadioButton *ConfigDialog::dataOption(int bits) const {
    return bits == 8 ? ui->optData_8 : bits == 7 ? ui->optData_7 : nullptr;
}

void ConfigDialog::applyModeRules(bool autoOpen) {
    auto moveChoice = [this](int from, int to) {
        if (baudOption(from)->isChecked())
            baudOption(to)->setChecked(true);
    };
    switch (working_.nDevice) {
    case 2:
    case 3:
    case 4:
        baudOption(576)->setEnabled(false);
        moveChoice(576, 96);
        if (working_.nDevice == 2) {
            moveChoice(48, 96);
            baudOption(48)->setEnabled(false);
        }
        break;
    case 6:
        break;
    case 8:
        for (int index : {24, 48, 96, 576, 384})
            baudOption(index)->setEnabled(false);
        baudOption(192)->setEnabled(true);
        break;
    default: // the VEL58 modes 0, 1, 5 (and 7)
        baudOption(24)->setEnabled(false);
        baudOption(48)->setEnabled(false);
        ui->fraParity->setEnabled(false);
        ui->fraData->setEnabled(false);
        moveChoice(24, 576);
        moveChoice(48, 576);
        ParityEn(false);
        DataBitEn(false);
        if (!autoOpen)
            baudOption(576)->setChecked(true);
        break;
    }
}

// A stored or running speed the mode cannot use is never left selected: the choice moves
// to the speed the mode's rules move to.
void ConfigDialog::keepEnabledBaud() {
    for (int index : kBaudIndexes)
        if (baudOption(index)->isChecked() && baudOption(index)->isEnabled())
            return;
    const int device = working_.nDevice;
    const int fallback = device == 2 || device == 3 || device == 4 ? 96 : device == 8 ? 192 : 576;
    if (baudOption(fallback)->isEnabled())
        baudOption(fallback)->setChecked(true);
}

void ConfigDialog::applyStoredChoices() {
    if (ReadSetting(setting::Baud, QStringLiteral("-1")) == QLatin1String("-1"))
        return;
    RememberedChoices &r = remembered_;
    const int baud = readInt(ReadSetting(setting::Baud, QStringLiteral("0")));
    if (QRadioButton *b = baudOption(baud))
        b->setChecked(true);
    r.baudIndex = baud;
    const int parity = readInt(ReadSetting(setting::Parity, QStringLiteral("0")));
    if (QRadioButton *b = parityOption(parity))
        b->setChecked(true);
    r.parityCode = parity;
    r.stopBits = 1;
    const int bits = readInt(ReadSetting(setting::Bit, QStringLiteral("0")));
    if (QRadioButton *b = dataOption(bits))
        b->setChecked(true);
    r.dataBits = bits;
    // Remembered only: the list keeps showing the working port, the one OK takes.
    r.port = readInt(ReadSetting(setting::Comm));
    r.device = ReadComDevice();
}

void ConfigDialog::optBaudClick(int index) {
    working_.lBaud = index * 100;
    remembered_.baudIndex = index;
}

void ConfigDialog::optParityClick(int code) {
    working_.parity = QString(QChar(code));
    if (code == 78)
        dataOption(8)->setChecked(true);
    remembered_.parityCode = code;
}

void ConfigDialog::optDataClick(int bits) {
    if (parityOption(78)->isChecked() && bits != 8) {
        dataOption(8)->setChecked(true);
        bits = 8;
    }
    remembered_.dataBits = bits;
    working_.dataBits = bits;
}

void ConfigDialog::cmbCOMPORTClick() {
    const QString text = ui->cmbCOMPORT->currentText();
    if (text.isEmpty())
        return;
    working_.nPort = readInt(text.mid(3));
    workingDevice_ = ui->cmbCOMPORT->currentData().toString();
    remembered_.port = working_.nPort;
    remembered_.device = workingDevice_;
}

void ConfigDialog::ParityEn(bool enable) {
    for (int code : kParityCodes)
        parityOption(code)->setEnabled(enable);
}

void ConfigDialog::DataBitEn(bool enable) {
    dataOption(8)->setEnabled(enable);
    dataOption(7)->setEnabled(enable);
}

void ConfigDialog::WriteComPar() {
    const RememberedChoices &r = remembered_;
    SettingsBatch batch;
    WriteSetting(setting::Bit, r.dataBits);
    WriteSetting(setting::Baud, r.baudIndex);
    WriteSetting(setting::Parity, r.parityCode);
    WriteSetting(setting::Stop, r.stopBits);
    WriteSetting(setting::Comm, r.port);
    // Written once a device was chosen, so a file that never named one keeps its lines.
    if (!r.device.isEmpty() || !ReadSetting(setting::Device).isEmpty())
        WriteComDevice(r.device);
}

void ConfigDialog::done(int result) {
    WriteComPar();
    // OK maps the port to the chosen device for the console and the libraries it loads.
    if (result == QDialog::Accepted && !workingDevice_.isEmpty())
        common::chooseComDevice(working_.nPort, workingDevice_.toLatin1().toStdString());
    QDialog::done(result);
}

} // namespace console
