#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/utils/required_action.h"
#include "features/countries/domain/country_summary.h"
#include "features/vpn/domain/tunnel_state.h"

class ConnectOrb;
class CountriesRepository;
class CountriesRequest;
class IconButton;
class QLabel;
class QPushButton;
class ShanshuiBackground;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// What the signed-in flow gives the home page on every rebuild.
struct HomeScreenInputs {
  std::optional<QDateTime> membershipEnd = std::nullopt;
  // The region the user prefers; the flow starts with "HK" until the stored one is read.
  QString preferredCode = QStringLiteral("HK");
  // The region of the running or last requested connection.
  std::optional<QString> connectedCode = std::nullopt;
  TunnelState tunnelState = TunnelState::idle;
  bool quickConnectUnderWay = false;
  bool connectBusy = false;
};

// What the home page hands back to the signed-in flow.
struct HomeScreenActions {
  // Connect through this region.
  RequiredAction<void(CountrySummary)> onRegionChosen;
  // Open the account page.
  RequiredAction<void()> onMenu;
  // Open the plans page.
  RequiredAction<void()> onRenew;
};

// The first signed-in page: the landscape, a top bar with the brand, the region in use and the
// menu, the connect orb, and a footer with the membership and a renew button. It loads the
// catalogue itself and hands every decision back through its actions.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  // `repository` must outlive the page.
  HomeScreen(CountriesRepository* repository, HomeScreenActions actions, QWidget* parent = nullptr);
  ~HomeScreen() override;

  // Redraws from the flow's current values.
  void setInputs(HomeScreenInputs inputs);
  // Another repository starts a new catalogue request; the same one changes nothing.
  void setRepository(CountriesRepository* repository);

  // Starts a new catalogue request; completes when it has finished (F5 runs it too).
  QCoro::Task<void> refreshCountries();

  // The connect orb's tap: connects through the selected region unless a quick connect is
  // already under way or the catalogue is empty. While the catalogue could not be loaded the
  // tap shows why instead and loads it again.
  void quickConnect();

  // The current region line of the top bar, the next-connection note and the membership line.
  QString regionTitle() const;
  QString nextConnectionNote() const;
  QString membershipText() const;
  ConnectOrb& orb() const { return *_orb; }

  // The clock for the membership line; the system clock unless a test sets one.
  void setClock(std::function<QDateTime()> now);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _rebuild();
  void _explainCatalogueFailure();

  CountriesRepository* _repository;
  HomeScreenActions _actions;
  HomeScreenInputs _inputs;
  std::function<QDateTime()> _now;
  CountriesRequest* _request;
  ShanshuiBackground* _background;
  QLabel* _regionTitle;
  IconButton* _menu;
  QLabel* _note;
  QWidget* _inlineError;
  QLabel* _inlineErrorText;
  ConnectOrb* _orb;
  QLabel* _footerIcon;
  QLabel* _footerText;
  QPushButton* _renew;
};
