#pragma once

#include <QWidget>

#include <functional>

class IconButton;
class QLabel;

// The light top bar of the landscape-styled pages: a back arrow and a centred title.
class InkTopBar : public QWidget {
  Q_OBJECT

 public:
  InkTopBar(const QString& title, std::function<void()> onBack, QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  void setOnBack(std::function<void()> onBack);
  // Puts a 48-px action at the end of the bar, where a blank of its width keeps the title centred.
  void setTrailing(QWidget* action);

 private:
  IconButton* _back;
  QLabel* _title;
  QWidget* _trailing;
};
