#include "desktop/window/main_window.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QHideEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/window/freed_memory.h"
#include "desktop/window/system_events.h"
#include "desktop/window/tunnel_recovery_channel.h"
#include "desktop/window/vpn_channel_plugin.h"
#include "engine/runtime/vpn_runtime.h"
#include "shared/theme/dialog_scrim.h"

namespace yunfan {
namespace {

constexpr int kPollIntervalMs = 100;
const QColor kSeedColour(0x0F, 0x76, 0x6E);

// The program's icon: a sail on the product's seed colour.
QIcon ProgramIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSeedColour);
  painter.drawEllipse(2, 2, 60, 60);
  painter.setBrush(Qt::white);
  painter.drawPolygon(QPolygon({{32, 12}, {32, 44}, {14, 44}}));
  painter.drawPolygon(QPolygon({{36, 18}, {36, 44}, {50, 44}}));
  painter.drawRect(12, 48, 40, 4);
  return QIcon(pixmap);
}

}  // namespace

MainWindow::MainWindow(EngineSettings engine_settings)
    : tunnel_recovery_required_(ProxyLeftBehindByEarlierRun()),
      runtime_(std::make_unique<VpnRuntime>(EngineMode::kDesktop, std::move(engine_settings))),
      plugin_(std::make_unique<VpnChannelPlugin>(*runtime_)),
      recovery_channel_(std::make_unique<TunnelRecoveryChannel>(tunnel_recovery_required_)) {
  setWindowIcon(ProgramIcon());
  setLayout(new QVBoxLayout);
  layout()->setContentsMargins(0, 0, 0, 0);
  plugin_->Register(messenger_.host());
  recovery_channel_->Register(messenger_.host());

  tray_icon_.setIcon(windowIcon());
  tray_icon_.setContextMenu(&tray_menu_.menu());
  connect(&tray_menu_.menu(), &QMenu::aboutToShow, this, &MainWindow::RefreshTrayMenu);
  connect(&tray_menu_.open(), &QAction::triggered, this, &MainWindow::RestoreWindow);
  connect(&tray_menu_.connect(), &QAction::triggered, this, [this] {
    RestoreWindow();
    // The app runs its own connect; the tray never connects by itself.
    plugin_->RequestTrayConnect();
  });
  connect(&tray_menu_.disconnect(), &QAction::triggered, this, [this] {
    DisconnectAndWait();
    UpdateTrayIcon();
  });
  connect(&tray_menu_.exit(), &QAction::triggered, this, &MainWindow::RequestExit);
  connect(&tray_icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) RestoreWindow();
          });
  UpdateTrayIcon();

  system_events_ = WatchSystemEvents(*this, {.show = [this] { RestoreWindow(); },
                                             .exit = [this] { RequestExit(); },
                                             .session_query = [this] { exiting_ = true; },
                                             .session_ending =
                                                 [this] {
                                                   exiting_ = true;
                                                   DisconnectAndWait();
                                                 },
                                             .suspending = [this] { DisconnectAndWait(); },
                                             .tray_restarted =
                                                 [this] {
                                                   tray_icon_added_ = false;
                                                   UpdateTrayIcon();
                                                 }});

  connect(&poll_timer_, &QTimer::timeout, this, &MainWindow::Tick);
  poll_timer_.start(kPollIntervalMs);
}

MainWindow::~MainWindow() {
  poll_timer_.stop();
  system_events_.reset();
  tray_icon_.hide();
  tray_icon_added_ = false;
  recovery_channel_.reset();
  plugin_.reset();
  runtime_.reset();
  // The application goes before the messenger it talks over.
  delete root_;
}

void MainWindow::SetRootWidget(QWidget* root) {
  delete root_;
  root_ = root;
  layout()->addWidget(root);
  root->setFocus();
}

void MainWindow::RestoreWindow() {
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::RequestExit() {
  exiting_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!exiting_ && tray_icon_added_) {
    hide();
    event->ignore();
    return;
  }
  // Without a tray, quitting would end the tunnel behind the user's back.
  if (!exiting_ && TunnelUpOrComing()) {
    event->ignore();
    AskBeforeClosingWithoutTray();
    return;
  }
  event->accept();
  emit exitRequested();
}

bool MainWindow::TunnelUpOrComing() {
  const std::string state = TunnelState();
  return plugin_->IsBusy() || state == "connected" || state == "connecting";
}

void MainWindow::AskBeforeClosingWithoutTray() {
  if (close_question_) {
    close_question_->raise();
    return;
  }
  auto* question =
      new QMessageBox(QMessageBox::Question, QStringLiteral("云帆"),
                      QStringLiteral("关闭窗口后 VPN 连接要保留吗？"), QMessageBox::NoButton, this);
  question->setInformativeText(
      QStringLiteral("本机没有系统托盘。选择后台运行时连接保持不变，再次启动云帆即可回到窗口。"));
  question->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* keep = question->addButton(QStringLiteral("保持后台运行"), QMessageBox::AcceptRole);
  QPushButton* quit =
      question->addButton(QStringLiteral("断开并退出"), QMessageBox::DestructiveRole);
  // Escape keeps the window as it was.
  question->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  question->setDefaultButton(keep);
  close_question_ = question;
  connect(question, &QMessageBox::buttonClicked, this, [this, keep, quit](QAbstractButton* button) {
    if (button == keep) hide();
    if (button == quit) RequestExit();
  });
  question->open();
  dimWindowBehind(question);
}

void MainWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nothing is shown: the window-sized image behind it can go as well. Qt sizes it back and
  // paints it whole when the window shows again.
  if (QBackingStore* store = backingStore()) store->resize(QSize(1, 1));
  // The pages dropped their caches as they were hidden; hand what they freed back, on the next
  // turn of the loop, after what was deleted later, and with it the library and font pages a
  // hidden window does not touch.
  QTimer::singleShot(0, this, [] {
    ReturnFreedMemoryToSystem();
    ReleaseFileBackedPages();
  });
}

std::string MainWindow::TunnelState() {
  const RuntimeResult state = runtime_->State();
  const auto* name = state.value.GetIf<std::string>();
  return name != nullptr ? *name : std::string("error");
}

void MainWindow::RefreshTrayMenu() {
  tray_menu_.Update(TunnelState(), plugin_->IsBusy());
}

void MainWindow::UpdateTrayIcon() {
  if (!runtime_) return;
  tray_icon_.setToolTip(TunnelState() == "connected" ? QStringLiteral("Yunfan - 已连接")
                                                     : QStringLiteral("Yunfan - 未连接"));
  if (tray_icon_added_) return;
  // Where nothing hosts a tray the icon is retried at every tick.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_icon_.show();
  tray_icon_added_ = true;
}

void MainWindow::Tick() {
  plugin_->DeliverFinished();
  UpdateTrayIcon();
}

void MainWindow::DisconnectAndWait() {
  // The result shows nowhere: the app learns the new state from its own polling.
  runtime_->Disconnect();
}

}  // namespace yunfan
