#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "core/utils/required_action.h"
#include "features/countries/domain/country_summary.h"

class CountriesRepository;
class CountriesRequest;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The page on which the user picks the preferred region from the catalogue. It loads the
// catalogue itself and hands the choice back; it marks the row whose code matches the
// preferred code (upper-cased, untrimmed) and no row when none matches.
class CountrySelectionScreen : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    RequiredAction<void()> onBack;
    RequiredAction<void(CountrySummary)> onChosen;
  };

  // `repository` must outlive the page.
  CountrySelectionScreen(CountriesRepository* repository, QString preferredCode, Actions actions,
                         QWidget* parent = nullptr);
  ~CountrySelectionScreen() override;

  void setPreferredCode(QString preferredCode);
  void setRepository(CountriesRepository* repository);

  // Starts a new catalogue request; completes when it has finished (F5 runs it too).
  QCoro::Task<void> refresh();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _rebuild();

  CountriesRepository* _repository;
  QString _preferredCode;
  Actions _actions;
  CountriesRequest* _request;
  QStackedLayout* _area;
  QWidget* _progress;
  QWidget* _error;
  QLabel* _errorText;
  QWidget* _empty;
  QWidget* _list;
  QVBoxLayout* _rows;
};
