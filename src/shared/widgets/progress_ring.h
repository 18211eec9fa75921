#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class FrameTicker;

// An indeterminate circular progress indicator: a turning arc that grows and shrinks. It turns only
// while shown, in the foreground and without reduced motion; otherwise it shows a still arc.
class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  ProgressRing(int diameter, QColor colour, double strokeWidth = 4, QWidget* parent = nullptr);
  ~ProgressRing() override;

  void setColour(QColor colour);
  bool isSpinning() const;
  QSize sizeHint() const override { return {_diameter, _diameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _sync();

  int _diameter;
  QColor _colour;
  double _strokeWidth;
  double _seconds = 0;
  bool _shown = false;
  std::unique_ptr<FrameTicker> _ticker;
};
