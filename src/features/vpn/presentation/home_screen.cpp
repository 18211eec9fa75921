/*
 * Builds the home page once and afterwards redraws it from two sources: the inputs handed in by
 * the flow and the catalogue request the page owns. Either one changing leads to _rebuild, which
 * derives every text, colour, visibility and tap action afresh, so no widget needs its own update
 * path. Taps, F5 and the retry button lead either to an action supplied by the flow or to a new
 * catalogue request. A small label class that shortens its text to the available width serves the
 * error and membership lines.
 */
#include "features/vpn/presentation/home_screen.h"

#include <qcoro/qcorotask.h>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "features/countries/domain/region_names.h"
#include "features/countries/presentation/countries_request.h"
#include "features/countries/presentation/home_values.h"
#include "features/vpn/presentation/widgets/connect_orb.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/snack_bar.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/shanshui_background.h"

namespace {

constexpr QRgb kBrandInk = 0xFF48564F;

QLabel* label(int pixelSize, QFont::Weight weight, double spacing, QRgb argb) {
  auto* text = new QLabel;
  text->setFont(theme::textFont(pixelSize, weight, spacing));
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, theme::color(argb));
  text->setPalette(palette);
  return text;
}

// Icons are glyphs of an icon font, so the label needs the font as well as the text. Calling it
// again replaces icon and colour, which the footer relies on at each rebuild.
void setIcon(QLabel* target, char16_t icon, int pixelSize, QRgb argb) {
  target->setFont(theme::iconFont(pixelSize));
  target->setText(theme::iconText(icon));
  QPalette palette = target->palette();
  palette.setColor(QPalette::WindowText, theme::color(argb));
  target->setPalette(palette);
}

// Shows `text` on at most `maxLines` lines, the last one cut with an ellipsis when the label is
// too narrow for the whole text.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(int maxLines = 1) : _maxLines(maxLines) {}
  // The whole text is kept apart from the label's own text, which may be cut; the tooltip and the
  // accessible name still give all of it.
  void setFullText(const QString& text) {
    _full = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
  }
  const QString& fullText() const { return _full; }

 protected:
  // Line breaks depend on the width, so they are worked out again from the full text; widening the
  // label brings back words cut earlier.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }
  // A minimum width of 0 lets the layout squeeze the label below its text width, which is what
  // makes the ellipsis useful. An empty text still reserves the height of one line.
  QSize minimumSizeHint() const override {
    return {0, fontMetrics().lineSpacing() * (_full.isEmpty() ? 1 : lineCount())};
  }
  // Takes its height from the lines counted at the current width, so a text that wraps to two
  // lines asks for two line heights.
  QSize sizeHint() const override {
    return {QLabel::sizeHint().width(), minimumSizeHint().height()};
  }

 private:
  int lineCount() const { return static_cast<int>(elidedLines().size()); }
  // Lays the text out at the current width. With a limit of 2 and a text needing three lines, the
  // first line is kept as it is, and the second receives everything from its start onwards,
  // shortened with an ellipsis.
  QStringList elidedLines() const {
    // Before the first layout the width can be 0, and line breaking needs a positive one.
    const int available = std::max(1, width());
    QTextLayout layout(_full, font());
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(available);
      // True for the very first line when the limit is 1 (0 + 1 == 1), so a single-line label goes
      // straight to the elided text.
      if (lines.size() + 1 == _maxLines) {
        // The last allowed line takes the rest of the text, cut to fit.
        lines.push_back(
            fontMetrics().elidedText(_full.mid(line.textStart()), Qt::ElideRight, available));
        break;
      }
      lines.push_back(_full.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
  }
  void elide() {
    setText(elidedLines().join(QLatin1Char('\n')));
    // The height hint depends on the number of lines, so the parent layout has to ask for it
    // again.
    updateGeometry();
  }

  int _maxLines;
  QString _full;
};

}  // namespace

// The widgets created here without a parent get one when they are added to a layout further down,
// which also hands over their ownership.
HomeScreen::HomeScreen(CountriesRepository* repository, HomeScreenActions actions, QWidget* parent)
    : QWidget(parent),
      _repository(repository),
      _actions(std::move(actions)),
      _now([] { return QDateTime::currentDateTimeUtc(); }),
      _request(new CountriesRequest(this)),
      _background(new ShanshuiBackground(/*active=*/false, this)),
      _regionTitle(label(14, QFont::Medium, 0, kBrandInk)),
      _menu(new IconButton(theme::icon::menu, 24, theme::color(kBrandInk))),
      _note(label(13, QFont::Normal, 0, kBrandInk)),
      _inlineError(new QWidget),
      _inlineErrorText(new ElidedLabel(/*maxLines=*/2)),
      _orb(new ConnectOrb),
      _footerIcon(new QLabel),
      _footerText(new ElidedLabel),
      _renew(new QPushButton(QStringLiteral("续费"))) {
  // Lets the page take keyboard focus by tab or click, so that F5 reaches keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  _regionTitle->setObjectName(QStringLiteral("regionTitle"));
  _menu->setObjectName(QStringLiteral("menu"));
  _menu->setAccessibleName(QStringLiteral("账号"));
  _menu->setOnPressed([this] {
    // Calls a local copy, because the action may lead to this page being destroyed, and _actions
    // with it, while the call is still running.
    const auto onMenu = _actions.onMenu;
    onMenu();
  });
  _note->setObjectName(QStringLiteral("nextConnectionNote"));
  _note->setAlignment(Qt::AlignCenter);
  _orb->setObjectName(QStringLiteral("orb"));
  _footerText->setObjectName(QStringLiteral("membership"));
  _footerText->setFont(theme::textFont(13, QFont::Medium));
  _renew->setObjectName(QStringLiteral("renew"));
  _renew->setProperty("variant", theme::buttonVariant::text);
  _renew->setCursor(Qt::PointingHandCursor);
  connect(_renew, &QPushButton::clicked, this, [this] {
    const auto onRenew = _actions.onRenew;
    onRenew();
  });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(_background);

  // The content is laid out on the background widget, not on the page, so it appears in front of
  // the landscape.
  auto* layout = new QVBoxLayout(_background);
  layout->setContentsMargins(20, 8, 12, 12);
  layout->setSpacing(8);

  auto* topBar = new QHBoxLayout;
  topBar->setSpacing(4);
  QLabel* brand = label(18, QFont::DemiBold, 4, kBrandInk);
  brand->setText(QStringLiteral("云帆"));
  topBar->addWidget(brand);
  topBar->addStretch(1);
  auto* pin = new QLabel;
  setIcon(pin, theme::icon::locationOn, 18, kBrandInk);
  topBar->addWidget(pin);
  topBar->addWidget(_regionTitle);
  topBar->addSpacing(4);
  // The desktop's visible stand-in for pulling the page down.
  auto* refresh = new IconButton(theme::icon::refresh, 22, theme::color(kBrandInk));
  refresh->setObjectName(QStringLiteral("refresh"));
  refresh->setAccessibleName(QStringLiteral("刷新地区"));
  refresh->setToolTip(QStringLiteral("刷新地区"));
  refresh->setOnPressed([this] { refreshCountries(); });
  topBar->addWidget(refresh);
  topBar->addWidget(_menu);
  layout->addLayout(topBar);
  layout->addWidget(_note);

  auto* errorRow = new QHBoxLayout(_inlineError);
  errorRow->setContentsMargins(8, 0, 8, 0);
  auto* errorIcon = new QLabel;
  setIcon(errorIcon, theme::icon::errorOutline, 18, theme::ink::alert);
  _inlineErrorText->setFont(theme::textFont(13));
  {
    QPalette palette = _inlineErrorText->palette();
    palette.setColor(QPalette::WindowText, theme::color(theme::ink::alert));
    _inlineErrorText->setPalette(palette);
  }
  auto* retry = new QPushButton(QStringLiteral("重试"));
  _inlineError->setObjectName(QStringLiteral("inlineError"));
  _inlineErrorText->setObjectName(QStringLiteral("inlineErrorText"));
  retry->setObjectName(QStringLiteral("retry"));
  retry->setProperty("variant", theme::buttonVariant::text);
  connect(retry, &QPushButton::clicked, this, [this] { refreshCountries(); });
  errorRow->addWidget(errorIcon);
  errorRow->addWidget(_inlineErrorText, 1);
  errorRow->addWidget(retry);
  layout->addWidget(_inlineError);

  layout->addStretch(1);
  layout->addWidget(_orb, 0, Qt::AlignCenter);
  layout->addStretch(1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(4, 0, 0, 0);
  footer->setSpacing(6);
  footer->addWidget(_footerIcon);
  footer->addWidget(_footerText, 1);
  footer->addWidget(_renew);
  layout->addLayout(footer);

  // Connected before the first request starts, so that no change it reports is missed.
  connect(_request, &CountriesRequest::changed, this, &HomeScreen::_rebuild);
  refreshCountries();
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::setInputs(HomeScreenInputs inputs) {
  _inputs = std::move(inputs);
  _rebuild();
}

// Compares the pointers, so setting the same repository again costs no request.
void HomeScreen::setRepository(CountriesRepository* repository) {
  if (repository == _repository) return;
  _repository = repository;
  refreshCountries();
}

// The membership line depends on the clock, so it is redrawn at once with the new one.
void HomeScreen::setClock(std::function<QDateTime()> now) {
  _now = std::move(now);
  _rebuild();
}

// Callers inside the page drop the returned task; they see the outcome through the request's
// changed signal and _rebuild.
QCoro::Task<void> HomeScreen::refreshCountries() {
  return _request->start(_repository);
}

void HomeScreen::keyPressEvent(QKeyEvent* event) {
  // The desktop's refresh key stands in for pulling the page down.
  if (event->key() == Qt::Key_F5) {
    refreshCountries();
    return;
  }
  // Other keys get the default handling, which lets them travel on to the parent widget.
  QWidget::keyPressEvent(event);
}

// Reads the catalogue and the inputs at the time of the tap, not those of the rebuild that
// installed the tap action. Without a catalogue, or without a selectable region in it, nothing
// happens.
void HomeScreen::quickConnect() {
  const QList<CountrySummary> catalogue = _request->countries().value_or(QList<CountrySummary>{});
  if (_inputs.quickConnectUnderWay || catalogue.isEmpty()) return;
  const auto selection = selectedCountry(catalogue, _inputs.preferredCode);
  if (!selection) return;
  // Copied for the same reason as the menu action: running it may remove this page.
  const auto onRegionChosen = _actions.onRegionChosen;
  onRegionChosen(*selection);
}

QString HomeScreen::regionTitle() const {
  return _regionTitle->text();
}

QString HomeScreen::nextConnectionNote() const {
  // Asks about visibility relative to the page, so the note is reported even while the page itself
  // is not on screen.
  return _note->isVisibleTo(this) ? _note->text() : QString();
}

QString HomeScreen::membershipText() const {
  // Returns the uncut text, independent of how narrow the footer is. The cast is valid because the
  // constructor creates this label as an ElidedLabel.
  return static_cast<ElidedLabel*>(_footerText)->fullText();
}

void HomeScreen::_explainCatalogueFailure() {
  // The request may have changed since the tap action was installed, so the error is checked again
  // before it is dereferenced.
  if (!_request->error()) return;
  // Shown before the new request starts, so the message is the one that explains the tap.
  showSnackBar(this, *_request->error());
  refreshCountries();
}

// Recomputes the whole page from the inputs and the request, with nothing carried over from the
// previous state, so it can run at any time and in any number.
void HomeScreen::_rebuild() {
  const TunnelState state = _inputs.tunnelState;
  const QList<CountrySummary> catalogue = _request->countries().value_or(QList<CountrySummary>{});
  const bool loading = _request->loading();
  const bool failed = _request->error().has_value();
  const std::optional<CountrySummary> selection = selectedCountry(catalogue, _inputs.preferredCode);
  // Loading outranks failed, so a retry reads as loading even while an earlier error is still set.
  const CatalogueLoad load =
      loading ? CatalogueLoad::loading : (failed ? CatalogueLoad::failed : CatalogueLoad::loaded);
  const bool active = state == TunnelState::connected || isBusy(state);
  // Disconnecting is left out, so the title does not announce a new connection while one is being
  // taken down.
  const bool connecting = isBusy(state) && state != TunnelState::disconnecting;
  const QString connectedName = connectedRegionName(_inputs.connectedCode);
  const QString selectionName = homeRegionName(selection, load);

  _background->setActive(state == TunnelState::connected);
  _regionTitle->setText(
      active ? (connecting ? QStringLiteral("正在连接") : QStringLiteral("当前连接")) +
                   QStringLiteral("：") + connectedName
             : selectionName);
  // The note appears only when the next connection would use another region: connected through
  // "JP" with "HK" selected shows it, "HK" for both hides it. A missing connected code never
  // equals a selected one, so it shows the note too.
  const bool noteShown = active && selection.has_value() &&
                         std::optional<QString>(selection->code()) != _inputs.connectedCode;
  _note->setText(noteShown ? QStringLiteral("下次连接：") + selectionName +
                                 QStringLiteral(" · 断开后重新连接生效")
                           : QString());
  _note->setVisible(noteShown);

  _inlineError->setVisible(failed);
  // The text is set only on failure; otherwise the row is hidden and its old text does not matter.
  if (failed) static_cast<ElidedLabel*>(_inlineErrorText)->setFullText(*_request->error());

  _orb->setTunnelState(state);
  const bool flowFree = !_inputs.quickConnectUnderWay && !_inputs.connectBusy;
  // Stays empty when a tap should do nothing: while a connection flow is busy, while a failed
  // catalogue is being loaded again, or when no region is selected and nothing has failed. Setting
  // it on every rebuild also removes an action that no longer applies.
  std::function<void()> onTap;
  if (flowFree && selection.has_value() && !failed) {
    onTap = [this] { quickConnect(); };
  } else if (flowFree && failed && !loading) {
    // A tap that cannot connect still says why, and tries the catalogue again.
    onTap = [this] { _explainCatalogueFailure(); };
  }
  _orb->setOnTap(std::move(onTap));

  // Judged against the clock at this moment; the outcome picks the icon and the colour together,
  // so the two cannot disagree.
  const SubscriptionInfo membership = subscriptionInfo(_inputs.membershipEnd, _now());
  const QRgb footerColour = membership.active ? theme::ink::mutedInk : theme::ink::alert;
  setIcon(_footerIcon, membership.active ? theme::icon::nightlightRound : theme::icon::errorOutline,
          18, footerColour);
  QPalette palette = _footerText->palette();
  palette.setColor(QPalette::WindowText, theme::color(footerColour));
  _footerText->setPalette(palette);
  static_cast<ElidedLabel*>(_footerText)->setFullText(membership.text());
}
