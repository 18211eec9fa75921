#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "features/vpn/domain/mihomo_routing_mode.h"
#include "features/vpn/domain/windows_capture_mode.h"

class QComboBox;
class QGridLayout;
class QVBoxLayout;
class SegmentedButton;
class RailDestination;

// The frame of every signed-in page on the desktop. At 900 × 540 and more: a left column with
// the brand, a four-entry navigation rail and the two VPN mode controls beside the page;
// smaller: a one-line mode bar above the page. An absent callback disables its controls.
class WindowsDesktopShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideMinimumWidth = 900;
  static constexpr int kWideMinimumHeight = 540;
  static constexpr int kColumnWidth = 208;

  explicit WindowsDesktopShell(QWidget* parent = nullptr);

  // Takes the page; the previous page is deleted.
  void setPage(QWidget* page);
  QWidget* page() const { return _page; }

  void setSelectedIndex(int index);
  int selectedIndex() const { return _selectedIndex; }
  void setOnNavigate(std::function<void(int index)> onNavigate);

  void setRoutingMode(MihomoRoutingMode mode);
  void setOnRoutingModeChanged(std::function<void(MihomoRoutingMode)> onChanged);

  void setCaptureMode(WindowsCaptureMode mode);
  void setOnCaptureModeChanged(std::function<void(WindowsCaptureMode)> onChanged);

  // Whether the side column is shown (true) or the one-line mode bar (false).
  bool isWide() const { return _wide; }
  static bool isWideFor(QSize size);

  // The controls of the layout in use, for tests.
  SegmentedButton* routingControl() const;
  QComboBox* captureControl() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct ModeControls {
    SegmentedButton* routing = nullptr;
    QComboBox* capture = nullptr;
  };

  ModeControls makeModeControls(QWidget* parent);
  QWidget* makeSideColumn();
  QWidget* makeModeBar();
  void applyLayout();
  void syncControls();

  QWidget* _sideColumn;
  QWidget* _divider;
  QWidget* _modeBar;
  QWidget* _pageHost;
  QVBoxLayout* _pageLayout;
  QWidget* _page = nullptr;
  std::array<RailDestination*, 4> _rail{};
  ModeControls _wideControls;
  ModeControls _narrowControls;
  bool _wide = false;
  int _selectedIndex = 0;
  std::function<void(int)> _onNavigate;
  MihomoRoutingMode _routingMode = MihomoRoutingMode::smart;
  std::function<void(MihomoRoutingMode)> _onRoutingModeChanged;
  WindowsCaptureMode _captureMode = WindowsCaptureMode::systemProxy;
  std::function<void(WindowsCaptureMode)> _onCaptureModeChanged;
};
