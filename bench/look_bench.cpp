// Measures the home scene's motion under offscreen Qt: the median cost of one orb frame and one
// landscape frame at 1280 × 720, and the CPU share of one core while the scene animates (orb
// connecting over the active landscape) and while the application is in the background.
// Prints figures; not a test. Build it optimised (preset linux-release).
//
//   QT_QPA_PLATFORM=offscreen build/linux-release/bench/look_bench [seconds]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "features/vpn/presentation/widgets/boat_water_model.h"
#include "features/vpn/presentation/widgets/connect_orb.h"
#include "features/vpn/presentation/widgets/connect_orb_painter.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/shanshui_background.h"
#include "shared/widgets/shanshui_painter.h"

namespace {

constexpr QSize kWindow(1280, 720);

// CPU seconds of the whole process so far, spent in the program and in the kernel.
struct CpuTime {
  double user = 0;
  double system = 0;
};

CpuTime cpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double medianMilliseconds(int runs, const std::function<void(int)>& frame) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    frame(i);
    samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Shares of one core, in per cent.
struct CpuShare {
  double total = 0;
  double system = 0;
};

// Runs the event loop for the given time and returns the CPU used as a share of one core.
CpuShare cpuShareWhileRunning(double seconds) {
  const CpuTime before = cpuTime();
  QElapsedTimer wall;
  wall.start();
  // A loop of its own: quitting the application would close its windows.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  const CpuTime after = cpuTime();
  const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double system = after.system - before.system;
  return {100 * (after.user - before.user + system) / elapsed, 100 * system / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  theme::apply(application);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  constexpr int kRuns = 300;

  // One orb frame: the painter over a moving water model, into a 240 × 240 surface.
  BoatWaterModel water;
  ConnectOrbPainter orbPainter;
  QImage orbSurface(ConnectOrb::kSize, ConnectOrb::kSize, QImage::Format_ARGB32_Premultiplied);
  const double orbFrame = medianMilliseconds(kRuns, [&](int i) {
    water.disturb(0.3 + 0.01 * (i % 40), 40);
    water.step(0.033);
    const BoatWaterSnapshot snapshot = water.snapshot();
    ConnectOrbScene scene{QColor::fromRgba(0xFFB29158), i * 0.033, 0.8, 0, true, false, &snapshot};
    orbSurface.fill(Qt::transparent);
    QPainter painter(&orbSurface);
    orbPainter.paint(painter, ConnectOrb::kSize, scene);
  });

  // The same while pressed (or while the tint moves): painted shape by shape, not from images.
  const double pressedOrbFrame = medianMilliseconds(kRuns, [&](int i) {
    water.disturb(0.3 + 0.01 * (i % 40), 40);
    water.step(0.033);
    const BoatWaterSnapshot snapshot = water.snapshot();
    ConnectOrbScene scene{
        QColor::fromRgba(0xFFB29158), i * 0.033, 0.8, 0.5, true, false, &snapshot};
    orbSurface.fill(Qt::transparent);
    QPainter painter(&orbSurface);
    orbPainter.paint(painter, ConnectOrb::kSize, scene);
  });

  // Landscape frames at 1280 × 720: settled (clarity 1), during the reveal (two cached layers
  // cross-faded), and what a settled frame repaints (only the birds' and ripples' bands).
  ShanshuiPainter landscape;
  QImage landscapeSurface(kWindow, QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer cacheTimer;
  cacheTimer.start();
  {
    QPainter painter(&landscapeSurface);
    landscape.paint(painter, kWindow, 0.5, 0);  // builds both still layers
  }
  const double cacheBuild = static_cast<double>(cacheTimer.nsecsElapsed()) / 1e6;
  const double landscapeFrame = medianMilliseconds(kRuns, [&](int i) {
    QPainter painter(&landscapeSurface);
    landscape.paint(painter, kWindow, 1, i / 360.0);
  });
  const double revealFrame = medianMilliseconds(kRuns, [&](int i) {
    QPainter painter(&landscapeSurface);
    landscape.paint(painter, kWindow, (i % 100) / 100.0, i / 360.0);
  });
  const double bandFrame = medianMilliseconds(kRuns, [&](int i) {
    const QRegion moving =
        ShanshuiPainter::repaintRegion(ShanshuiPainter::movingAreas(kWindow, 1, i / 360.0),
                                       ShanshuiPainter::movingAreas(kWindow, 1, (i + 1) / 360.0));
    QPainter painter(&landscapeSurface);
    landscape.paint(painter, kWindow, 1, (i + 1) / 360.0, moving);
  });

  // The home scene: the active landscape with the connecting orb in the middle.
  ShanshuiBackground home(/*active=*/true);
  home.resize(kWindow);
  auto* layout = new QVBoxLayout(&home);
  auto* orb = new ConnectOrb;
  orb->setOnTap([] {});
  orb->setTunnelState(TunnelState::connecting);
  layout->addWidget(orb, 0, Qt::AlignCenter);
  home.show();
  // Offscreen windows never get focus from a window manager: announce the foreground.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  // The first paint builds the still layers once (timed above); measure the steady state.
  cpuShareWhileRunning(0.5);
  const CpuShare animating = cpuShareWhileRunning(seconds);
  const bool wasAnimating = orb->isAnimating() && home.isAnimating();
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  const bool stopped = !orb->isAnimating() && !home.isAnimating();
  const CpuShare inactive = cpuShareWhileRunning(seconds);

  std::printf("orb frame (240 x 240), median of %d:            %.3f ms\n", kRuns, orbFrame);
  std::printf("orb frame pressed (shape by shape), median:       %.3f ms\n", pressedOrbFrame);
  std::printf("landscape frame (1280 x 720, settled), median:   %.3f ms\n", landscapeFrame);
  std::printf("landscape frame (1280 x 720, revealing), median: %.3f ms\n", revealFrame);
  std::printf("landscape repaint of birds and ripples, median:  %.3f ms\n", bandFrame);
  std::printf("landscape still layers, built once per size:     %.1f ms\n", cacheBuild);
  std::printf("CPU while the home scene animates (%.0f s):       %.2f %% of one core%s\n", seconds,
              animating.total, wasAnimating ? "" : " (NOT ANIMATING)");
  std::printf("  of which in the kernel:                        %.2f %%\n", animating.system);
  std::printf("CPU while the application is inactive (%.0f s):   %.2f %% of one core%s\n", seconds,
              inactive.total, stopped ? "" : " (STILL ANIMATING)");
  double load = 0;
  if (::getloadavg(&load, 1) == 1)
    std::printf("load average over the last minute:              %.2f\n", load);
  return 0;
}
