#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// A single-choice Material segmented button without check marks. The owner decides the
// selection: choosing another segment only reports its index; without a callback the segments
// are shown but cannot be chosen.
class SegmentedButton : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedButton(QStringList labels, QWidget* parent = nullptr);

  int selectedIndex() const { return _selected; }
  void setSelectedIndex(int index);
  void setOnSelected(std::function<void(int)> onSelected);
  QStringList labels() const { return _labels; }

  // The area of one segment, for tests and layout.
  QRect segmentRect(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QStringList _labels;
  int _selected = 0;
  std::function<void(int)> _onSelected;
};
