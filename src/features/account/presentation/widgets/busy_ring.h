#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class FrameTicker;

// An indeterminate circular progress indicator. It turns only while shown, with the application
// in the foreground and without reduced motion; otherwise it stands still as a quarter arc.
class BusyRing : public QWidget {
  Q_OBJECT

 public:
  BusyRing(int diameter, qreal strokeWidth, QColor colour, QWidget* parent = nullptr);
  ~BusyRing() override;

  bool isTurning() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _sync();

  qreal _strokeWidth;
  QColor _colour;
  double _seconds = 0;
  bool _shown = false;
  std::unique_ptr<FrameTicker> _ticker;
};
