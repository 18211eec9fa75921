#pragma once

#include <QAbstractButton>
#include <QTimer>

#include "features/countries/domain/country_summary.h"

// One region of the region page: flag, Chinese name and a check circle when selected. A tap
// (click, Space or Enter) chooses it.
class CountryRow : public QAbstractButton {
  Q_OBJECT

 public:
  CountryRow(CountrySummary country, bool selected, QWidget* parent = nullptr);

  const CountrySummary& country() const { return _country; }
  bool isSelected() const { return _selected; }
  QString name() const;

  QSize sizeHint() const override { return {360, 68}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CountrySummary _country;
  bool _selected;
  // The ink splash of a tap lasts this timer.
  QTimer _ink;
};
