#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class ShanshuiBackground;

// The frame of the landscape-styled membership pages: the page colour under the still
// (inactive) ink landscape, a bar on top and a transparent scrolling column below it.
class InkPage : public QWidget {
  Q_OBJECT

 public:
  // Past this width the column stays centred instead of stretching cards across a wide window.
  static constexpr int kMaxColumnWidth = 720;

  // `bar` is taken and placed on top; `margin` is the column's inner margin.
  InkPage(QWidget* bar, int margin, QWidget* parent = nullptr);

  // The column the page fills, top to bottom.
  QVBoxLayout* column() const { return _column; }
  QScrollArea* scrollArea() const { return _scroll; }
  ShanshuiBackground* background() const { return _background; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int _margin;
  ShanshuiBackground* _background;
  QScrollArea* _scroll;
  QVBoxLayout* _column;
};

// Empties `layout`: its widgets are detached and deleted later, nested layouts at once.
void clearLayout(QLayout* layout);
