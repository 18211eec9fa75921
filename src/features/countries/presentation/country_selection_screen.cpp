/*
 * Builds the region page and keeps it in step with its catalogue request. Every refresh, whether
 * from the button, F5, the retry button or a new repository, goes through CountriesRequest, whose
 * changed() signal leads to _rebuild. That method picks one of four stacked pages: progress,
 * error, empty or list. Rows are recreated from the catalogue each time the list is shown, and
 * taps and back presses leave through the caller's actions.
 */
#include "features/countries/presentation/country_selection_screen.h"

#include <qcoro/qcorotask.h>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "features/countries/presentation/countries_request.h"
#include "features/countries/presentation/country_row.h"
#include "features/countries/presentation/home_values.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/ink_top_bar.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/shanshui_background.h"

namespace {

// A fixed two-segment indicator: "安全模式" plain, "极速模式" highlighted. It shows no setting
// and takes no input.
class ModeStrip : public QWidget {
 public:
  explicit ModeStrip(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedHeight(44);
    // Clicks pass through to whatever lies beneath, in keeping with an indicator that cannot be
    // switched.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("安全模式 极速模式"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor track = QColor::fromRgba(theme::ink::paper);
    track.setAlphaF(0.78);
    QColor outline = QColor::fromRgba(0xFF6E8B83);
    outline.setAlphaF(0.22);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(track);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    // The highlight stays 3 units inside the track. For a strip 300 wide and 44 high, the track
    // runs from 0.5 to 299.5, and this half starts at its centre, 150, and is 146.5 wide, ending
    // at 296.5.
    const QRectF right(box.center().x(), box.top() + 3, box.width() / 2 - 3, box.height() - 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::ink::jade));
    painter.drawRoundedRect(right, right.height() / 2, right.height() / 2);

    const QRectF left(box.left() + 3, box.top() + 3, box.width() / 2 - 3, box.height() - 6);
    drawSegment(painter, left, theme::icon::shield, QStringLiteral("安全模式"),
                QColor::fromRgba(theme::ink::mutedInk));
    drawSegment(painter, right, theme::icon::bolt, QStringLiteral("极速模式"), Qt::white);
  }

 private:
  // Centres icon and text as one group: 18 for the icon, 6 for the gap, then the measured text.
  // With text 56 wide the total is 80, so the icon starts 40 left of the centre and the text 24
  // further on.
  static void drawSegment(QPainter& painter, const QRectF& area, char16_t icon, const QString& text,
                          const QColor& colour) {
    const QFont textFont = theme::textFont(14, QFont::Medium, 1);
    const QFont iconFont = theme::iconFont(18);
    const int textWidth = QFontMetrics(textFont).horizontalAdvance(text);
    const int total = 18 + 6 + textWidth;
    const double x = area.center().x() - total / 2.0;
    painter.setPen(colour);
    painter.setFont(iconFont);
    painter.drawText(QRectF(x, area.top(), 18, area.height()), Qt::AlignCenter,
                     theme::iconText(icon));
    painter.setFont(textFont);
    painter.drawText(QRectF(x + 24, area.top(), textWidth + 2, area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text);
  }
};

// The label is created without a parent; it gets one, and with it an owner, when its layout
// becomes part of the page.
QLabel* centredText(const QString& text, QRgb argb) {
  auto* label = new QLabel(text);
  label->setFont(theme::textFont(15));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, theme::color(argb));
  label->setPalette(palette);
  return label;
}

}  // namespace

// Members are initialised in declaration order, and _list must stay declared before _rows because
// the row layout is installed on it. The stacked pages start without a parent and are adopted once
// _area joins the page's layout.
CountrySelectionScreen::CountrySelectionScreen(CountriesRepository* repository,
                                               QString preferredCode, Actions actions,
                                               QWidget* parent)
    : QWidget(parent),
      _repository(repository),
      _preferredCode(std::move(preferredCode)),
      _actions(std::move(actions)),
      _request(new CountriesRequest(this)),
      _area(new QStackedLayout),
      _progress(new QWidget),
      _error(new QWidget),
      _errorText(centredText({}, theme::ink::mutedInk)),
      _empty(centredText(QStringLiteral("暂无可用国家和地区"), theme::ink::mutedInk)),
      _list(new QWidget),
      _rows(new QVBoxLayout(_list)) {
  setFocusPolicy(Qt::StrongFocus);
  auto* background = new ShanshuiBackground(/*active=*/false, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(background);

  auto* layout = new QVBoxLayout(background);
  layout->setContentsMargins(8, 4, 8, 0);
  layout->setSpacing(12);
  auto* topBar = new InkTopBar(QStringLiteral("变更国家和地区"), [this] {
    // The action is copied to a local first, because running it may destroy this page and _actions
    // with it.
    const auto onBack = _actions.onBack;
    onBack();
  });
  topBar->setObjectName(QStringLiteral("topBar"));
  // The desktop's visible stand-in for pulling the list down.
  auto* refreshButton = new IconButton(theme::icon::refresh, 22, theme::color(theme::ink::ink));
  refreshButton->setObjectName(QStringLiteral("refresh"));
  refreshButton->setAccessibleName(QStringLiteral("刷新地区"));
  refreshButton->setToolTip(QStringLiteral("刷新地区"));
  refreshButton->setOnPressed([this] { refresh(); });
  topBar->setTrailing(refreshButton);
  layout->addWidget(topBar);
  auto* strip = new ModeStrip;
  strip->setObjectName(QStringLiteral("modeStrip"));
  auto* stripRow = new QHBoxLayout;
  stripRow->setContentsMargins(16, 0, 16, 0);
  stripRow->addWidget(strip);
  layout->addLayout(stripRow);

  auto* progressLayout = new QVBoxLayout(_progress);
  progressLayout->addWidget(new ProgressRing(36, QColor::fromRgba(theme::ink::jade), 4), 0,
                            Qt::AlignCenter);
  _progress->setObjectName(QStringLiteral("progress"));

  auto* errorLayout = new QVBoxLayout(_error);
  errorLayout->addStretch(1);
  errorLayout->addWidget(_errorText);
  auto* retry = new QPushButton(QStringLiteral("重试"));
  retry->setProperty("variant", theme::buttonVariant::filled);
  connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
  errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
  errorLayout->addStretch(1);
  _error->setObjectName(QStringLiteral("error"));
  _empty->setObjectName(QStringLiteral("empty"));

  _list->setObjectName(QStringLiteral("scrollContent"));
  _rows->setContentsMargins(16, 4, 16, 16);
  _rows->setSpacing(12);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("list"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so rows stretch with the page and no sideways
  // scrolling is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The landscape shows through the list.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, "
                     "QScrollArea > QWidget > QWidget#scrollContent { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(_list);

  _area->addWidget(_progress);
  _area->addWidget(_error);
  _area->addWidget(_empty);
  // The scroll area must stay the last page added: _rebuild has no member for it and selects it as
  // count() - 1, which is index 3 here.
  _area->addWidget(scroll);
  layout->addLayout(_area, 1);

  // Connected before the first refresh, because start emits changed() before it waits, and that
  // first signal brings up the progress page.
  connect(_request, &CountriesRequest::changed, this, &CountrySelectionScreen::_rebuild);
  refresh();
}

CountrySelectionScreen::~CountrySelectionScreen() = default;

void CountrySelectionScreen::setPreferredCode(QString preferredCode) {
  if (preferredCode == _preferredCode) return;
  _preferredCode = std::move(preferredCode);
  // The check mark is fixed when a row is built, so a new preference means new rows, but no new
  // request.
  _rebuild();
}

void CountrySelectionScreen::setRepository(CountriesRepository* repository) {
  if (repository == _repository) return;
  _repository = repository;
  // Starting again also supersedes a request still running on the former repository, so its late
  // result cannot replace the new one.
  refresh();
}

// Callers inside this page drop the returned task. The coroutine starts at once and carries on
// without it, and its outcome reaches the page through changed().
QCoro::Task<void> CountrySelectionScreen::refresh() {
  return _request->start(_repository);
}

void CountrySelectionScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    refresh();
    return;
  }
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    const auto onBack = _actions.onBack;
    onBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The order of the tests decides the page. During a refresh over existing data loading() is false,
// so the old list stays visible; after a failure there is no data, so a retry shows progress
// before the old error text is considered.
void CountrySelectionScreen::_rebuild() {
  if (_request->loading()) {
    _area->setCurrentWidget(_progress);
    return;
  }
  if (_request->error()) {
    _errorText->setText(*_request->error());
    _area->setCurrentWidget(_error);
    return;
  }
  const QList<CountrySummary> catalogue = _request->countries().value_or(QList<CountrySummary>{});
  if (catalogue.isEmpty()) {
    _area->setCurrentWidget(_empty);
    return;
  }
  // Taking index 0 until nothing is left also removes the trailing stretch, which has no widget. A
  // taken item belongs to the caller and is deleted here, separately from its widget.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    // Later, because the row whose tap led here may still be emitting its click.
    if (QWidget* old = item->widget()) {
      // Hidden at once, so the old row does not show among the new ones until the event loop
      // deletes it.
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  QWidget* previous = nullptr;
  for (const CountrySummary& country : catalogue) {
    auto* row = new CountryRow(country, isPreferredRow(country, _preferredCode));
    // The country is captured by value, because the catalogue is a local copy that is gone by the
    // time a row is clicked.
    connect(row, &QAbstractButton::clicked, this, [this, country] {
      const auto onChosen = _actions.onChosen;
      onChosen(country);
    });
    // Adding the row gives it its parent, and setTabOrder needs both widgets in the same window,
    // so this comes before the tab order is set.
    _rows->addWidget(row);
    if (previous != nullptr) setTabOrder(previous, row);
    previous = row;
  }
  // The stretch takes the spare height, so a short list stays at the top instead of spreading out.
  _rows->addStretch(1);
  _area->setCurrentIndex(_area->count() - 1);
}
