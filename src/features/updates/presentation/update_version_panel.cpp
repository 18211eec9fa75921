/*
 * Draws one line of text and a button purely from the state it was given. A click only calls the
 * owner's callback; the visible change comes when the owner passes a new state to setState().
 */
#include "features/updates/presentation/update_version_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/theme/snack_bar.h"

UpdateVersionPanel::UpdateVersionPanel(State state, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _line(new QLabel(this)),
      _check(new QPushButton(this)) {
  _line->setFont(theme::textFont(12));
  _line->setAlignment(Qt::AlignCenter);
  QPalette palette = _line->palette();
  palette.setColor(QPalette::WindowText, theme::color(theme::ink::mist));
  _line->setPalette(palette);
  _check->setProperty("variant", QString::fromLatin1(theme::buttonVariant::text));
  _check->setCursor(Qt::PointingHandCursor);
  connect(_check, &QPushButton::clicked, this, [this] {
    if (_state.checking) return;
    // Called through a copy, because the check may lead the owner to call setState() and replace
    // the stored function while it is still running.
    if (const auto onCheck = _state.onCheck) onCheck(this);
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(2);
  layout->addWidget(_line);
  layout->addWidget(_check, 0, Qt::AlignHCenter);
  keepClearOfNotices(this);
  _render();
}

void UpdateVersionPanel::setState(State state) {
  _state = std::move(state);
  _render();
}

// Sets every visible part on each call, so states may follow in any order; the final show() undoes
// an earlier hide().
void UpdateVersionPanel::_render() {
  const QString product = QStringLiteral("云帆 VPN");
  if (!_state.enabled) {
    _line->setText(product);
    _check->hide();
    return;
  }
  _line->setText(QStringLiteral("当前版本 ") + _state.versionName.value_or(product));
  _check->setText(_state.checking ? QStringLiteral("正在检查…") : QStringLiteral("检查更新"));
  // Without a callback the button stays visible but disabled.
  _check->setEnabled(!_state.checking && static_cast<bool>(_state.onCheck));
  _check->show();
}
