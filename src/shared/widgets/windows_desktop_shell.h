#pragma once

#include <QWidget>

#include <QStringList>
#include <array>
#include <functional>

class QComboBox;
class QGridLayout;
class QVBoxLayout;
class SegmentedButton;
class RailDestination;

// The frame of every signed-in page on the desktop. At 900 × 540 and more: a left column with
// the brand, a four-entry navigation rail and the two VPN mode controls beside the page;
// smaller: a one-line mode bar above the page. Each mode control shows the labels its owner
// gives and reports the index chosen; an absent callback disables its controls.
class WindowsDesktopShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideMinimumWidth = 900;
  static constexpr int kWideMinimumHeight = 540;
  static constexpr int kColumnWidth = 208;

  // `routingLabels` for the segmented buttons, `captureLabels` for the drop-down, in index
  // order.
  WindowsDesktopShell(QStringList routingLabels, QStringList captureLabels,
                      QWidget* parent = nullptr);

  // Takes the page; the previous page is deleted.
  void setPage(QWidget* page);
  QWidget* page() const { return _page; }

  void setSelectedIndex(int index);
  int selectedIndex() const { return _selectedIndex; }
  void setOnNavigate(std::function<void(int index)> onNavigate);

  void setRoutingIndex(int index);
  void setOnRoutingChosen(std::function<void(int index)> onChosen);

  void setCaptureIndex(int index);
  void setOnCaptureChosen(std::function<void(int index)> onChosen);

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

  ModeControls makeModeControls(const QStringList& routingLabels, const QStringList& captureLabels,
                                QWidget* parent);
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
  int _routingIndex = 0;
  std::function<void(int)> _onRoutingChosen;
  int _captureIndex = 0;
  std::function<void(int)> _onCaptureChosen;
};
