#include "mainwindow/rigwindow.h"

#include "state/consolestate.h"
#include "widgets/pickers.h"
#include "common/text.h"
#include "platform/uiservices.h"
#include "rig/engine.h"
#include "rig/report.h"
#include "ui_rigwindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidgetItem>

namespace console {

namespace {

enum Column { kTerminal, kCheck, kOutcome, kTime, kMessage };

QString seconds3(double seconds) { return QString::number(seconds < 0 ? 0.0 : seconds, 'f', 3) + QStringLiteral(" s"); }

// The engine's texts are escaped already; only its own lines ("moxtrel: ...", the summary)
// are the operator's news, the case lines being in the table.
QString newsOf(const QString &said) {
    QStringList news;
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("moxtrel: ")))
            news << line.mid(9);
        else if (line.startsWith(QLatin1String("rig: ")) && line.contains(QLatin1String(" passed, ")) &&
                 !line.contains(QLatin1String("): ")))
            news << line.mid(5);
    }
    return news.join(QLatin1Char('\n'));
}

} // namespace

RigWindow::RigWindow(ConsoleState &state, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::RigWindow>()), state_(state) {
    ui->setupUi(this);
    QHeaderView *header = ui->tblCases->horizontalHeader();
    // Every text whole: a column as wide as its widest text, the table scrolling sideways.
    for (int column = kTerminal; column <= kMessage; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    ui->tblCases->verticalHeader()->setDefaultSectionSize(fontMetrics().lineSpacing() + 8);
    connect(ui->cmdStopRig, &QPushButton::clicked, this, &RigWindow::askStop);
    connect(ui->cmdSaveJunit, &QPushButton::clicked, this, [this] { pickAndSave(true); });
    connect(ui->cmdSaveJson, &QPushButton::clicked, this, [this] { pickAndSave(false); });
    connect(ui->cmdCloseRig, &QPushButton::clicked, this, &QWidget::close);
    ui->cmdStopRig->setEnabled(false);
    ui->cmdSaveJunit->setEnabled(false);
    ui->cmdSaveJson->setEnabled(false);
}

RigWindow::~RigWindow() = default;

void RigWindow::begin(const QString &rigPath) {
    rigPath_ = QFile::encodeName(rigPath).toStdString();
    cases_.clear();
    ui->tblCases->setRowCount(0);
    ui->lblRigName->setText(QStringLiteral("Rig: ") + QFileInfo(rigPath).fileName());
    ui->lblRigStatus->setText(QStringLiteral("Running..."));
    running_ = true;
    stop_ = false;
    ui->cmdStopRig->setEnabled(true);
    ui->cmdSaveJunit->setEnabled(false);
    ui->cmdSaveJson->setEnabled(false);
    ui->cmdCloseRig->setEnabled(false);
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
}

void RigWindow::caseEnded(const rig::CaseResult &result, const rig::Place &place) {
    cases_.push_back(result);
    QTableWidget *table = ui->tblCases;
    const int row = table->rowCount();
    table->insertRow(row);
    const QString texts[] = {
        QString::fromStdString(rig::terminalName(result.terminal)),
        QString::fromStdString(common::visibleName(result.name)),
        QString::fromLatin1(rig::outcomeName(result.outcome)),
        seconds3(result.seconds),
        QString::fromStdString(common::visibleName(result.message)),
    };
    for (int column = kTerminal; column <= kMessage; ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        if (column == kTime)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
    table->scrollToItem(table->item(row, kTerminal));
    if (!stop_) {
        ui->lblRigStatus->setText(place.total > 0 ? QStringLiteral("Running: %1 of %2 done").arg(place.number).arg(place.total)
                                                  : QStringLiteral("Running: %1 done").arg(place.number));
    }
}

void RigWindow::finish(int exitCode, const QString &said) {
    running_ = false;
    seconds_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - startedMs_) / 1000.0;
    const QString news = newsOf(said);
    const QString verdict = exitCode == 0   ? QStringLiteral("Every case passed.")
                            : exitCode == 2 ? (stop_ ? QStringLiteral("Stopped.") : QStringLiteral("A case failed."))
                                            : QStringLiteral("The rig could not run.");
    ui->lblRigStatus->setText(news.isEmpty() ? verdict : verdict + QLatin1Char('\n') + news);
    ui->cmdStopRig->setEnabled(false);
    ui->cmdSaveJunit->setEnabled(!cases_.empty());
    ui->cmdSaveJson->setEnabled(!cases_.empty());
    ui->cmdCloseRig->setEnabled(true);
}

void RigWindow::askStop() {
    if (!running_)
        return;
    stop_ = true;
    ui->cmdStopRig->setEnabled(false);
    ui->lblRigStatus->setText(QStringLiteral("Stopping after the case in progress..."));
}

void RigWindow::closeEvent(QCloseEvent *event) {
    if (running_) {
        // A close mid-run stops the rig and says so; the window shows how it ended.
        askStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void RigWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RigWindow::pickAndSave(bool junit) {
    const QString suite = QString::fromStdString(rig::suiteNameOf(rigPath_));
    state_.PickedName.clear();
    PickPcSaveFile(state_, junit ? QStringLiteral("Save JUnit Report") : QStringLiteral("Save JSON Report"),
                   junit ? QStringLiteral("JUnit XML (*.xml)|*.xml,All files (*.*)|*.*")
                         : QStringLiteral("JSON lines (*.json)|*.json,All files (*.*)|*.*"),
                   suite + (junit ? QStringLiteral(".xml") : QStringLiteral(".json")));
    const QString picked = pickedPath(state_);
    if (!picked.isEmpty())
        save(picked, junit);
}

// Through the reports the command line writes: the same forms, put in place whole.
bool RigWindow::save(const QString &path, bool junit) {
    // The suite's time stamp is when the run started, as the command line's reports have it.
    rig::Reports reports(nullptr, rig::suiteNameOf(rigPath_), static_cast<std::time_t>(startedMs_ / 1000));
    const std::string target = QFile::encodeName(path).toStdString();
    std::string why;
    bool ok = junit ? reports.openJunit(target, why) : reports.openJson(target, why);
    if (ok) {
        long number = 0;
        for (const rig::CaseResult &result : cases_)
            reports.add(result, {++number, 0});
        ok = reports.finish(seconds_, why);
    }
    if (!ok)
        platform::ui().message(QStringLiteral("Cannot write ") + QString::fromStdString(common::visibleName(target)) + QStringLiteral(": ") + QString::fromStdString(why),
                               QStringLiteral("Save Report"), platform::MessageIcon::Exclamation,
                               platform::MessageButtons::Ok, this);
    return ok;
}

} // namespace console
