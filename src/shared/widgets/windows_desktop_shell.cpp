/*
 * Lays out navigation, two mode controls and a page, and switches by size between a side column
 * and a bar above the page. Each arrangement has its own pair of mode controls, so a resize only
 * changes what is visible. The setters store an index or a callback and then call syncControls,
 * which pushes the state into both pairs and the rail. User input goes out through the callbacks
 * and leaves the stored indices alone until the owner calls a setter. A control whose callback is
 * empty is disabled.
 */
#include "shared/widgets/windows_desktop_shell.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/drop_down.h"
#include "shared/widgets/segmented_button.h"

namespace {

struct Destination {
  const char* label;
  char16_t icon;
};

// The position here is the index handed to the navigation callback and compared with the selected
// index: 0 is 连接, 3 is 账号. The rail is filled from this table slot by slot and syncControls
// dereferences each slot, so the two must have the same length.
constexpr std::array<Destination, 4> kDestinations = {{
    {"连接", theme::icon::power},
    {"地区", theme::icon::globe},
    {"套餐", theme::icon::receipt},
    {"账号", theme::icon::person},
}};

// The icon is a character of the icon font, so it takes its colour from the palette's text role.
// The parent owns the label.
QLabel* iconLabel(char16_t icon, int pixelSize, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(theme::iconText(icon), parent);
  label->setFont(theme::iconFont(pixelSize));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
  label->setPalette(palette);
  return label;
}

}  // namespace

// One entry of the extended navigation rail: an icon in its pill indicator and the label.
class RailDestination : public QAbstractButton {
 public:
  RailDestination(const Destination& destination, QWidget* parent)
      : QAbstractButton(parent), _icon(destination.icon) {
    setText(QString::fromUtf8(destination.label));
    setAccessibleName(text());
    setFixedHeight(56);
    // A click must not toggle the entry: the selection moves only through setSelected, once the
    // owner has set a new index.
    setCheckable(false);
    // Hover repaints the button when the mouse enters or leaves, which the underMouse branch in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, where it shows a ring; a click leaves the focus on the page.
    setFocusPolicy(Qt::TabFocus);
  }

  void setSelected(bool selected) {
    _selected = selected;
    update();
  }
  bool selected() const { return _selected; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& s = kLightColorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the fixed height of 56 (12 + 32 + 12); the radius of 16 is half its height, which
    // makes the ends round.
    const QRectF indicator(12, 12, 56, 32);
    if (_selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme::color(s.secondaryContainer));
      painter.drawRoundedRect(indicator, 16, 16);
    } else if (isEnabled() && underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme::faded(s.onSurface, 0.08));
      painter.drawRoundedRect(indicator, 16, 16);
    }
    if (hasFocus()) {
      painter.setPen(QPen(theme::color(s.primary), 2));
      painter.setBrush(Qt::NoBrush);
      // The inset of 5 keeps the 2 wide pen, which reaches 1 to either side, inside the widget.
      painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 16, 16);
    }
    const double opacity = isEnabled() ? 1 : 0.38;
    painter.setPen(theme::faded(_selected ? s.onSecondaryContainer : s.onSurfaceVariant, opacity));
    painter.setFont(theme::iconFont(24));
    painter.drawText(indicator, Qt::AlignCenter, theme::iconText(_icon));
    painter.setPen(theme::faded(_selected ? s.onSurface : s.onSurfaceVariant, opacity));
    painter.setFont(theme::textFont(14, _selected ? QFont::DemiBold : QFont::Medium));
    // The label starts 12 to the right of the indicator, which ends at 68.
    painter.drawText(QRectF(80, 0, width() - 80, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
  }

 private:
  char16_t _icon;
  bool _selected = false;
};

// The order matters: both pairs of controls must exist before the column and the bar place them,
// and syncControls needs the filled rail as well. applyLayout comes last and sets the first
// visibility from the current size.
WindowsDesktopShell::WindowsDesktopShell(QStringList routingLabels, QStringList captureLabels,
                                         QWidget* parent)
    : QWidget(parent) {
  _wideControls = makeModeControls(routingLabels, captureLabels, this);
  _narrowControls = makeModeControls(routingLabels, captureLabels, this);
  _sideColumn = makeSideColumn();
  _modeBar = makeModeBar();
  _divider = new QWidget(this);
  _divider->setFixedWidth(1);
  _divider->setAutoFillBackground(true);
  QPalette dividerPalette = _divider->palette();
  dividerPalette.setColor(QPalette::Window, theme::color(kLightColorScheme.outlineVariant));
  _divider->setPalette(dividerPalette);
  _pageHost = new QWidget(this);
  _pageLayout = new QVBoxLayout(_pageHost);
  _pageLayout->setContentsMargins(0, 0, 0, 0);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The column and the divider span both rows, while the bar sits above the page in the last
  // column. When the column and divider are hidden, the page takes their width.
  layout->addWidget(_sideColumn, 0, 0, 2, 1);
  layout->addWidget(_divider, 0, 1, 2, 1);
  layout->addWidget(_modeBar, 0, 2);
  layout->addWidget(_pageHost, 1, 2);
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(2, 1);

  syncControls();
  applyLayout();
}

WindowsDesktopShell::ModeControls WindowsDesktopShell::makeModeControls(
    const QStringList& routingLabels, const QStringList& captureLabels, QWidget* parent) {
  ModeControls controls;
  controls.routing = new SegmentedButton(routingLabels, parent);
  controls.routing->setAccessibleName(QStringLiteral("路由模式"));
  controls.capture = new DropDown(parent);
  controls.capture->setAttribute(Qt::WA_Hover);
  controls.capture->setAccessibleName(QStringLiteral("接管方式"));
  controls.capture->addItems(captureLabels);
  controls.routing->setOnSelected([this](int index) {
    if (const auto onChosen = _onRoutingChosen) onChosen(index);
  });
  // The activated signal reports a user's choice and not setCurrentIndex, so syncControls cannot
  // loop back here. With index 0 stored and 2 picked, the box returns to 0, the callback gets 2,
  // and the box shows 2 once setCaptureIndex(2) is called.
  connect(controls.capture, &QComboBox::activated, this, [this](int index) {
    // The owner decides: show the current input until it hands over a new one.
    syncControls();
    // Copies, because the owner may replace a callback while it runs.
    if (const auto onChosen = _onCaptureChosen) onChosen(index);
  });
  return controls;
}

QWidget* WindowsDesktopShell::makeSideColumn() {
  auto* column = new QWidget(this);
  column->setFixedWidth(kColumnWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 24, 0, 24);
  layout->setSpacing(0);

  auto* brand = new QLabel(QStringLiteral("云帆 VPN"), column);
  brand->setFont(theme::textFont(20));
  QPalette brandPalette = brand->palette();
  brandPalette.setColor(QPalette::WindowText, QColor::fromRgba(theme::ink::ink));
  brand->setPalette(brandPalette);
  brand->setContentsMargins(24, 0, 16, 20);
  layout->addWidget(brand);

  for (std::size_t i = 0; i < kDestinations.size(); ++i) {
    auto* destination = new RailDestination(kDestinations[i], column);
    // The index is captured by value, so each entry reports its own position after the loop has
    // ended.
    connect(destination, &QAbstractButton::clicked, this, [this, i] {
      if (const auto onNavigate = _onNavigate) onNavigate(static_cast<int>(i));
    });
    _rail[i] = destination;
    layout->addWidget(destination);
  }
  layout->addSpacing(16);
  auto* captureRow = new QHBoxLayout;
  captureRow->setContentsMargins(16, 0, 16, 0);
  // Joining this layout makes the control a child of the column, so it is shown and hidden with
  // it.
  captureRow->addWidget(_wideControls.capture);
  layout->addLayout(captureRow);
  // The stretch keeps the capture box under the rail and pushes the routing control to the bottom.
  layout->addStretch(1);
  auto* routingRow = new QHBoxLayout;
  routingRow->setContentsMargins(16, 0, 16, 0);
  routingRow->addWidget(_wideControls.routing);
  layout->addLayout(routingRow);
  return column;
}

QWidget* WindowsDesktopShell::makeModeBar() {
  auto* bar = new QWidget(this);
  bar->setFixedHeight(56);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(8);
  layout->addWidget(iconLabel(theme::icon::globe, 22, theme::ink::ink, bar));
  layout->addWidget(_narrowControls.capture);
  layout->addStretch(1);
  layout->addWidget(_narrowControls.routing);
  return bar;
}

// Both limits must be met: a broad but low window still gets the bar.
bool WindowsDesktopShell::isWideFor(QSize size) {
  return size.width() >= kWideMinimumWidth && size.height() >= kWideMinimumHeight;
}

// Records the arrangement in _wide, which the background colour and the control getters read. The
// repaint is needed because the two arrangements have different backgrounds.
void WindowsDesktopShell::applyLayout() {
  _wide = isWideFor(size());
  _sideColumn->setVisible(_wide);
  _divider->setVisible(_wide);
  _modeBar->setVisible(!_wide);
  update();
}

void WindowsDesktopShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only crossing a limit changes the arrangement; other resizes are left to the grid.
  if (isWideFor(size()) != _wide) applyLayout();
}

void WindowsDesktopShell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _wide ? QColor::fromRgba(theme::ink::paper)
                                 : theme::color(kLightColorScheme.surface));
}

// Takes over the page: it becomes a child of the page host and is deleted when another replaces
// it. Passing the current page again does nothing, which keeps it from being scheduled for
// deletion while still in use. Null leaves the host empty.
void WindowsDesktopShell::setPage(QWidget* page) {
  if (page == _page) return;
  // Later, not now: the old page may be the one whose callback asked for the new one.
  if (_page != nullptr) {
    // Taken out of the layout and hidden at once, since the old page lives on until the event loop
    // deletes it and would otherwise share the space with the new one.
    _pageLayout->removeWidget(_page);
    _page->hide();
    _page->deleteLater();
  }
  _page = page;
  if (_page != nullptr) _pageLayout->addWidget(_page);
}

void WindowsDesktopShell::setSelectedIndex(int index) {
  _selectedIndex = index;
  syncControls();
}

// An empty function disables the whole rail, which is why a change of callback also needs a sync.
void WindowsDesktopShell::setOnNavigate(std::function<void(int)> onNavigate) {
  _onNavigate = std::move(onNavigate);
  syncControls();
}

void WindowsDesktopShell::setRoutingIndex(int index) {
  _routingIndex = index;
  syncControls();
}

void WindowsDesktopShell::setOnRoutingChosen(std::function<void(int)> onChosen) {
  _onRoutingChosen = std::move(onChosen);
  syncControls();
}

void WindowsDesktopShell::setCaptureIndex(int index) {
  _captureIndex = index;
  syncControls();
}

void WindowsDesktopShell::setOnCaptureChosen(std::function<void(int)> onChosen) {
  _onCaptureChosen = std::move(onChosen);
  syncControls();
}

// The answer depends on the current arrangement, so a pointer kept across a resize may belong to
// the hidden pair.
SegmentedButton* WindowsDesktopShell::routingControl() const {
  return _wide ? _wideControls.routing : _narrowControls.routing;
}

QComboBox* WindowsDesktopShell::captureControl() const {
  return _wide ? _wideControls.capture : _narrowControls.capture;
}

// Writes the full stored state each time, so it can be called after any change and repeated
// without harm. An index that matches no entry leaves the rail with nothing selected.
void WindowsDesktopShell::syncControls() {
  for (std::size_t i = 0; i < _rail.size(); ++i) {
    _rail[i]->setSelected(static_cast<int>(i) == _selectedIndex);
    _rail[i]->setEnabled(static_cast<bool>(_onNavigate));
  }
  // The hidden pair is updated too, so it is already right when a resize brings it into view. The
  // loop copies the structs, but they hold pointers to the same widgets.
  for (const ModeControls& controls : {_wideControls, _narrowControls}) {
    controls.routing->setSelectedIndex(_routingIndex);
    controls.routing->setEnabled(static_cast<bool>(_onRoutingChosen));
    controls.capture->setCurrentIndex(_captureIndex);
    controls.capture->setEnabled(static_cast<bool>(_onCaptureChosen));
  }
}
